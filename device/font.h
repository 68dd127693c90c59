// font.h: the console's built-in font: 3 x 5 glyphs in 4 x 6 cells, so the
// 128 x 64 panel holds 10 lines of 32 characters.
#pragma once

#include <cstdint>

constexpr int FONT_CW = 4;    // cell width in dots
constexpr int FONT_CH = 6;    // cell height in dots
constexpr int CON_COLS = 32;  // 128 / FONT_CW
constexpr int CON_ROWS = 10;  // 64 / FONT_CH

// Row r (0..5) of the glyph of byte c: bit 3 is the leftmost dot of the
// cell, bit 0 the rightmost (always clear: the gap between characters).
// Bytes outside 0x20..0x7E draw as '?'.
uint8_t font_row(uint8_t c, int r);
