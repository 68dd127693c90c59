// braille.h: a terminal cell of 2 x 4 dots, as the terminal view and its
// inspector draw the panel and the pages in Braille.
#pragma once

#include <bit>
#include <cstdint>

// Dot (dx, dy) of a cell is this bit of the code point's offset from U+2800.
constexpr uint8_t BRAILLE_BIT[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

// The cell whose raised dots are `bits` into u: in UTF-8 (3 bytes), else
// in ASCII by how many of its 8 dots are raised (1 byte). The byte count.
inline int braille_cell(uint8_t bits, bool utf8, char u[3]) {
  if (!utf8) {
    u[0] = " .:-=+*#@"[std::popcount(bits)];
    return 1;
  }
  u[0] = char(0xE2);
  u[1] = char(0xA0 + (bits >> 6));
  u[2] = char(0x80 + (bits & 0x3F));
  return 3;
}
