// The game's pictures and the device's glyphs, written out from their
// tables, for tests that check the chunk's strings and render the screens
// the game must show.
#pragma once

#include <cstdint>
#include <vector>

namespace sprites {

using bytes = std::vector<uint8_t>;

// A one-strip wide sprite: header 00 00 10 10, 16 rows of (w0, w1, w2)
// stored low byte first, the end byte 0.
inline bytes wide(const uint16_t rows[16][3]) {
  bytes s{0, 0, 16, 16};
  for (int r = 0; r < 16; r++)
    for (int e = 0; e < 3; e++) {
      s.push_back(uint8_t(rows[r][e] & 0xFF));
      s.push_back(uint8_t(rows[r][e] >> 8));
    }
  s.push_back(0);
  return s;
}

inline bytes aim() { return {0, 0, 3, 3, 0x40, 0x40, 0, 0xE0, 0xE0, 0, 0x40, 0x40, 0, 0}; }

inline bytes balloon() {
  static const uint16_t rows[16][3] = {
      {0x2AA8, 0x3FFC, 0x2AA8}, {0x5554, 0x7FFE, 0x5554}, {0xAAAA, 0xFFAF, 0xAAF2},
      {0x5555, 0xFD57, 0x56A9}, {0xAAAA, 0xFEAB, 0xA956}, {0x5555, 0xF557, 0x5AA9},
      {0xAAAA, 0xFAAB, 0xA554}, {0x5555, 0xF555, 0x5AAB}, {0xAABA, 0xFAAB, 0xA554},
      {0x557D, 0xFD45, 0x52BB}, {0xAAFA, 0xFE83, 0xA97C}, {0x557D, 0xFF45, 0x54BB},
      {0x2AAA, 0x7FAA, 0x2A56}, {0x1554, 0x3FFC, 0x1554}, {0x0080, 0x00F0, 0x00A0},
      {0x0000, 0x0018, 0x0018}};
  return wide(rows);
}

inline bytes pop() {
  static const uint16_t rows[16][3] = {
      {0x2AA8, 0x3FFC, 0x2AA8}, {0x5054, 0x7FFE, 0x5F54}, {0xAA2A, 0xF5AF, 0xBFF2},
      {0x5F95, 0xE057, 0x7BE9}, {0x9FCA, 0xE02B, 0xB0F6}, {0x5FD5, 0xE037, 0x7869},
      {0x87CA, 0xF82B, 0xA874}, {0x4F95, 0xF075, 0x5CCB}, {0xA7BA, 0xF86B, 0xAFD4},
      {0x517D, 0xFFC5, 0x5EBB}, {0xAAFA, 0xFF83, 0xA87C}, {0x557D, 0xFF45, 0x54BB},
      {0x2AAA, 0x7FAA, 0x2A56}, {0x1554, 0x3FFC, 0x1554}, {0x0080, 0x00F0, 0x00A0},
      {0x0000, 0x0018, 0x0018}};
  return wide(rows);
}

// Glyph rows of "0" to "Z": five high nibbles from the top row down.
inline const char *glyphrows(char c) {
  static const char *rows[43] = {
      "69996", "26222", "6924F", "69296", "26AF2", "F8E1E", "68E96", "F1244", "69696",
      "69716", "66066", "60624", "12421", "0F0F0", "84248", "69202", "71F9F", "69F99",
      "E9E9E", "69896", "E999E", "F8E8F", "F8E88", "78B97", "99F99", "72227", "11196",
      "9ACA9", "8888F", "9F999", "9DB99", "69996", "E9E88", "699A5", "E9E99", "7861E",
      "F4444", "9999F", "999A4", "999F9", "99699", "99648", "F124F"};
  if (c >= 'a' && c <= 'z') c = char(c - 0x20);
  if (c < '0' || c > 'Z') return nullptr;
  return rows[c - '0'];
}

// The glyph of c as a sprite string (one narrow strip, rows d d 0), or
// empty when c has none.
inline bytes glyph(char c) {
  const char *r = glyphrows(c);
  if (!r) return {};
  bytes s{0, 0, 5, 4};
  for (int i = 0; i < 5; i++) {
    char h = r[i];
    uint8_t d = uint8_t((h <= '9' ? h - '0' : h - 'A' + 10) << 4);
    s.insert(s.end(), {d, d, 0});
  }
  s.push_back(0);
  return s;
}

}  // namespace sprites
