// sprite.h: pictures to sprite strings and sprite strings back to pictures.
//
// A picture up to 8 dots wide becomes one narrow strip (width byte = its
// width), a wider one wide strips of 16 columns, the last padded with
// transparent columns; the anchor is 0, 0 and a 0 width byte ends the
// string. Each dot is placed by one fixed table, the same planes for both
// kinds of strip:
//
//   dot of the picture        shade       planes 0/1/2  narrow b0b1b2  wide w0w1w2
//   alpha below 128           transparent unchanged     000            000
//   grey, luma 192 and up     white       0 0 0         001            100
//   grey, luma 64 to 191      half grey   0 1 0         101            110
//   grey, luma below 64       black       1 1 1         110            011
//
// (luma = (299 R + 587 G + 114 B) / 1000). An opaque dot whose red, green
// and blue lie more than SPRITE_TINT apart is a colour, not a grey, and is
// refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int SPRITE_MAXW = 256;  // 16 wide strips
constexpr int SPRITE_MAXH = 255;  // the height byte
constexpr int SPRITE_TINT = 32;   // the most red, green and blue of a grey may differ

// A picture: w x h dots, rows top to bottom, 4 bytes a dot (R, G, B, alpha).
struct rgbapic {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
};

// The sprite string of pic. false with a one-line reason in *err (a size
// out of range; the first dot that is a colour, with its position).
bool sprite_encode(const rgbapic &pic, std::string *out, std::string *err);

// A sprite string drawn as a grey picture with alpha (2 bytes a dot:
// luma, alpha), anchor ignored, strips side by side from column 0: a
// narrow strip as wide as its width byte (8 for 128 to 255), a wide strip
// 16 columns. White is 255, half grey 128, black 0, transparent alpha 0;
// plane 2, and which planes make a half grey, are not shown.
struct greypic {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
};

// Draws s into *out. false with a reason in *err when s is no whole sprite
// string (shorter than its header, a strip cut off by the string's end).
bool sprite_decode(const std::string &s, greypic *out, std::string *err);

// The Lua string literal of bytes: "...", with decimal escapes for every
// byte that is not printable ASCII, and for '"', '\\' and a digit after an
// escape.
std::string sprite_literal(const std::string &bytes);

// Reads a Lua string literal at text[*at] ('...' or "...", the escapes of
// Lua 5.1), and the literals joined to it by "..", into *bytes; *at moves
// past them (to a ".." followed by something else). false with a reason in
// *err.
bool sprite_readliteral(const std::string &text, size_t *at, std::string *bytes, std::string *err);
