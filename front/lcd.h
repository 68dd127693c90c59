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

// A rectangle of panel dots: columns x0 .. x1 - 1 of rows y0 .. y1 - 1.
struct dotrect {
  int x0, x1, y0, y1;
};
constexpr int LCD_GAP = 4;         // changed dots this close together are drawn as one
constexpr int LCD_MAXRECTS = 256;  // rectangles lcd_changes gives at most

// The dots that differ between panels a and b (FRONT_W x FRONT_H each), as
// rectangles into out that cover them all: the runs of changed dots in each
// row (gaps under LCD_GAP bridged), each joined to the rectangles of the row
// above that it comes within LCD_GAP of, so that things apart on the panel
// are drawn apart rather than as one band of rows as wide as them all.
// Rectangles that would overlap are one; beyond LCD_MAXRECTS, the last grows
// round the rest. Returns the count, 0 when a and b are the same.
int lcd_changes(const uint8_t *a, const uint8_t *b, dotrect *out);
