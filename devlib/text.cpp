// text.cpp: the built-in glyphs and text drawing.
//
// Each glyph is an ordinary sprite string: anchor 0, 0; five rows; one
// narrow strip whose rows are (d, d, 0) with the row's dots in the high
// four bits of d, so every dot is black and the rest transparent. A glyph
// wholly on screen is drawn here, as the blitter would draw it: each dot
// set in all three planes, six accesses charged for each row byte with a
// dot, all at once when no due point falls within (else by the blitter).
#include "devlib/sprite.h"

#include <cstring>

#include "devlib/display.h"
#include "platform/dos.h"

#define ROW(d) uint8_t((d) << 4), uint8_t((d) << 4), 0
#define GLYPH(a, b, c, d, e) \
  { 0, 0, 5, 4, ROW(a), ROW(b), ROW(c), ROW(d), ROW(e), 0 }

constexpr uint8_t glyph[NGLYPHS][GLYPHLEN] = {
    GLYPH(0x6, 0x9, 0x9, 0x9, 0x6),  // 0
    GLYPH(0x2, 0x6, 0x2, 0x2, 0x2),  // 1
    GLYPH(0x6, 0x9, 0x2, 0x4, 0xF),  // 2
    GLYPH(0x6, 0x9, 0x2, 0x9, 0x6),  // 3
    GLYPH(0x2, 0x6, 0xA, 0xF, 0x2),  // 4
    GLYPH(0xF, 0x8, 0xE, 0x1, 0xE),  // 5
    GLYPH(0x6, 0x8, 0xE, 0x9, 0x6),  // 6
    GLYPH(0xF, 0x1, 0x2, 0x4, 0x4),  // 7
    GLYPH(0x6, 0x9, 0x6, 0x9, 0x6),  // 8
    GLYPH(0x6, 0x9, 0x7, 0x1, 0x6),  // 9
    GLYPH(0x6, 0x6, 0x0, 0x6, 0x6),  // :
    GLYPH(0x6, 0x0, 0x6, 0x2, 0x4),  // ;
    GLYPH(0x1, 0x2, 0x4, 0x2, 0x1),  // <
    GLYPH(0x0, 0xF, 0x0, 0xF, 0x0),  // =
    GLYPH(0x8, 0x4, 0x2, 0x4, 0x8),  // >
    GLYPH(0x6, 0x9, 0x2, 0x0, 0x2),  // ?
    GLYPH(0x7, 0x1, 0xF, 0x9, 0xF),  // at sign
    GLYPH(0x6, 0x9, 0xF, 0x9, 0x9),  // A
    GLYPH(0xE, 0x9, 0xE, 0x9, 0xE),  // B
    GLYPH(0x6, 0x9, 0x8, 0x9, 0x6),  // C
    GLYPH(0xE, 0x9, 0x9, 0x9, 0xE),  // D
    GLYPH(0xF, 0x8, 0xE, 0x8, 0xF),  // E
    GLYPH(0xF, 0x8, 0xE, 0x8, 0x8),  // F
    GLYPH(0x7, 0x8, 0xB, 0x9, 0x7),  // G
    GLYPH(0x9, 0x9, 0xF, 0x9, 0x9),  // H
    GLYPH(0x7, 0x2, 0x2, 0x2, 0x7),  // I
    GLYPH(0x1, 0x1, 0x1, 0x9, 0x6),  // J
    GLYPH(0x9, 0xA, 0xC, 0xA, 0x9),  // K
    GLYPH(0x8, 0x8, 0x8, 0x8, 0xF),  // L
    GLYPH(0x9, 0xF, 0x9, 0x9, 0x9),  // M
    GLYPH(0x9, 0xD, 0xB, 0x9, 0x9),  // N
    GLYPH(0x6, 0x9, 0x9, 0x9, 0x6),  // O
    GLYPH(0xE, 0x9, 0xE, 0x8, 0x8),  // P
    GLYPH(0x6, 0x9, 0x9, 0xA, 0x5),  // Q
    GLYPH(0xE, 0x9, 0xE, 0x9, 0x9),  // R
    GLYPH(0x7, 0x8, 0x6, 0x1, 0xE),  // S
    GLYPH(0xF, 0x4, 0x4, 0x4, 0x4),  // T
    GLYPH(0x9, 0x9, 0x9, 0x9, 0xF),  // U
    GLYPH(0x9, 0x9, 0x9, 0xA, 0x4),  // V
    GLYPH(0x9, 0x9, 0x9, 0xF, 0x9),  // W
    GLYPH(0x9, 0x9, 0x6, 0x9, 0x9),  // X
    GLYPH(0x9, 0x9, 0x6, 0x4, 0x8),  // Y
    GLYPH(0xF, 0x1, 0x2, 0x4, 0xF),  // Z
};

#undef GLYPH
#undef ROW

namespace {

constexpr int GLYPHROWS = 5;

[[gnu::always_inline]] inline void setbits(uint8_t *p, uint16_t bits) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  w = uint16_t(w | bits);
  std::memcpy(p, &w, 2);
}

// Glyph c's rows drawn at x & 7 = shift: row byte bx in bits 15..8, bx + 1
// in bits 7..0; and how many of those bytes hold a dot.
struct glyphrows {
  uint16_t row[GLYPHROWS] = {};
  uint8_t bytes = 0;
};
struct glyphtable {
  glyphrows at[NGLYPHS][8];
  constexpr glyphtable() : at() {
    for (int c = 0; c < NGLYPHS; c++)
      for (int shift = 0; shift < 8; shift++) {
        glyphrows &g = at[c][shift];
        for (int r = 0; r < GLYPHROWS; r++) {
          g.row[r] = uint16_t((glyph[c][4 + 3 * r] & 0xF0) << 8 >> shift);
          g.bytes = uint8_t(g.bytes + (g.row[r] >> 8 != 0) + ((g.row[r] & 0xFF) != 0));
        }
      }
  }
};
constexpr glyphtable glyphs;

// Glyph c (0 for "0") with its top left dot at (x, top), its columns x ..
// x + 3 and rows top .. top + 4 on screen: false, with nothing done, when
// a due point falls within it.
bool glyphatonce(int c, int x, int top) {
  int bx = x >> 3;
  const glyphrows &g = glyphs.at[c][x & 7];
  const uint16_t *row = g.row;
  uint32_t bytes = g.bytes;
  if (!pixplat::runahead(uint64_t(6 * bytes) * COST_ACCESS)) return false;
  // Byte bx + 1 lies just below byte bx. With bx 15 (x 120..124) it is no
  // row byte and holds no dot: byte bx alone is written.
  uint8_t *p = pixplat::mem + FP_LIN(BACKSEG, uint16_t(1023 - 16 * top - bx - 1));
  if (bx == 15) {
    for (int r = 0; r < GLYPHROWS; r++, p -= 16) {
      uint8_t b = uint8_t(row[r] >> 8);
      p[1] = uint8_t(p[1] | b);
      p[1 + PLANEOFF] = uint8_t(p[1 + PLANEOFF] | b);
      p[1 + 2 * PLANEOFF] = uint8_t(p[1 + 2 * PLANEOFF] | b);
    }
    return true;
  }
  for (int r = 0; r < GLYPHROWS; r++, p -= 16) {  // little-endian: byte bx + 1, then byte bx
    setbits(p, row[r]);
    setbits(p + PLANEOFF, row[r]);
    setbits(p + 2 * PLANEOFF, row[r]);
  }
  return true;
}

}  // namespace

void drawtext(int16_t x, uint8_t y, const char *text) {
  int top = int8_t(y);
  bool rows = top >= 0 && top <= 64 - GLYPHROWS;
  for (; *text; text++) {
    uint8_t c = uint8_t(*text);
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 0x20);
    if (c >= '0' && c <= 'Z') {
      const uint8_t *g = glyph[c - '0'];
      if (!(rows && x >= 0 && x <= 124 && glyphatonce(c - '0', x, top)))
        blitsprite(x, y, g, GLYPHLEN);
    }
    x = int16_t(x + 5);
  }
}
