// inspwin.h: the inspector as the window shows it: a side panel at the
// right of the device, painted into a picture of palette indices at one
// pixel a panel unit and drawn at a whole scale.
//
// The panel, in its own units: the six display pages at one unit a dot,
// two across and three down (page k in column k % 2, row k / 2), each under
// its name and inside a one-unit frame, amber for a page the display
// shows; to their right the state as text, the five sprite slots (32 x 32
// dots each, a frame round each, transparent dots a checker), and the key
// matrix (its 16 rows across, columns 1 to 6 down, amber for a key down).
#pragma once

#include <cstdint>

#include "device/inspect.h"
#include "front/lcd.h"

constexpr int INSPWIN_W = 470, INSPWIN_H = 241;  // the panel in its units

// The palette of the panel's picture.
enum : uint8_t {
  IW_BG,      // the panel's ground
  IW_TEXT,    // names and the state
  IW_FRAME,   // a page's or a slot's frame
  IW_MARK,    // the frame of a page the display shows, a key down
  IW_DARK,    // a dark dot of a page; a black sprite dot
  IW_LIGHT,   // a light dot of a page; a white sprite dot
  IW_HALF,    // a half-grey sprite dot
  IW_CLEARA,  // a transparent sprite dot, in a checker of two
  IW_CLEARB,
  IW_KEYUP,  // a key of the matrix that is up
  IW_COLOURS
};

// The colour of palette index i, 0xRRGGBB.
uint32_t inspwin_colour(uint8_t i);

// Paints r into canvas (INSPWIN_W x INSPWIN_H indices, row by row).
void inspwin_paint(const inspectrec *r, uint8_t *canvas);

// Where the device and the panel go in a window of ww x wh with the panel
// open: the panel at the right edge, vertically centred, at the largest
// whole scale (at least 1) at which it fits the height and takes no more
// than half the width; the device fitted into what is left at the left.
struct insplayout {
  lcdrect dev;      // the device, as lcd_fit places it in the part left
  int devw;         // the width of that part
  int x, y, scale;  // the panel's top-left corner and scale
};
insplayout inspwin_layout(int ww, int wh);

// How much wider a window of ww x wh grows when the panel opens, so that
// the device keeps its size: the panel's width at the largest scale that
// the height allows and inspwin_layout then keeps, the new width at most
// maxw; 0 when even scale 1 does not fit (the panel then shares the window).
int inspwin_grow(int ww, int wh, int maxw);
