// textbox.h: the window's text boxes (the help, and the status of the run
// and messages): their pixels, made from a text with the built-in font,
// and where they go in the window.
#pragma once

#include <cstdint>

#include "front/lcd.h"

// A text box: its pixels (ARGB, one a box pixel), and where it goes in
// the window.
struct textbox {
  uint32_t *px;
  int w, h;         // size in box pixels
  int scale;        // host pixels a box pixel
  int x, y;         // top-left in the window
  char text[8192];  // what it shows ("" none)
  int ww, wh;       // window size it was placed for
};

// Makes b's pixels show text: a translucent box with the text in it. On a
// failed allocation b has no pixels (px null, size 0).
void textbox_fill(textbox *b, const char *text);

// Fills b with the help, in columns, at the largest scale (6 at most) at
// which it fits a window of ww x wh, centred.
void textbox_placehelp(textbox *b, const char *help, int ww, int wh);

// Places b, already filled, for a window of ww x wh with the panel lum
// drawn at r: in the border below or above the panel when it has room, else
// on the lowest part of the panel where every dot it covers shows the
// background (the panel's most common shade), nearest the middle; else at
// the panel's foot.
void textbox_placestatus(textbox *b, const uint8_t *lum, const lcdrect &r, int ww, int wh);

// Frees b's pixels.
void textbox_free(textbox *b);
