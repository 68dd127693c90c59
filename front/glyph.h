// glyph.h: the front ends' own 5 x 7 font, for the help overlay and the
// status texts drawn over the panel in the window.
#pragma once

#include <cstdint>

constexpr int FONT_W = 5, FONT_H = 7;  // a glyph
constexpr int CELL_W = 6, CELL_H = 9;  // a character cell with its spacing

// The seven rows of character c, bit 4 the leftmost dot (lower case sits on
// rows 2 to 6, descenders raised by one). Characters without a glyph show
// as '?'.
const uint8_t *font_glyph(char c);
