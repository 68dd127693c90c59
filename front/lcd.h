// lcd.h: how the panel's picture is put on a host screen: the integer scale
// and letterbox that fit a window, and the panel's LCD colours.
#pragma once

#include <cstddef>
#include <cstdint>

#include "front/front.h"

// Where the panel goes in a window of w x h pixels: the largest whole scale
// at which 128 x 64 fits (at least 1), centred, the rest left as a border.
struct lcdrect {
  int x, y;   // top-left corner of the panel in the window
  int scale;  // host pixels a panel dot, the same across and down
};
lcdrect lcd_fit(int w, int h);

// The largest whole scale whose window fits in w x h (at least 1).
int lcd_maxscale(int w, int h);

// The host colour of a panel luminance (0 darkest .. 255 lightest), 0xRRGGBB:
// a greenish grey reflective LCD, never quite black nor white.
uint32_t lcd_colour(uint8_t lum);
// The colour of the border around the panel.
constexpr uint32_t LCD_BORDER = 0x202420;

// Expands the panel (lum, FRONT_W x FRONT_H) by scale into 8-bit values
// (out holds FRONT_W*scale x FRONT_H*scale bytes, row by row): each dot
// becomes a scale x scale square.
void lcd_expand(const uint8_t *lum, int scale, uint8_t *out);
