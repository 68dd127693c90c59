// inspview.h: what the inspector panel shows, for both front ends: the
// display pages and the sprite slots as dots, the state as lines of text,
// and which pages the panel marks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/inspect.h"

// The names of display page k (0 to 5): "page 0" and its role, "screen 0"
// or "back 0".
const char *insp_pagename(int k);
const char *insp_pagerole(int k);

// The dots of a display page as the panel would read it now: out[y * 128 +
// x] is 1 for a dark dot. In grey mode the page is read in the row layout
// (dot (x, y) in byte 1023 - 16 y - x / 8), in text mode in the column
// layout (byte 64 (15 - x / 8) + 63 - y); the mask is 0x80 >> x % 8.
void insp_pagedots(const uint8_t *page, bool grey, uint8_t out[PANEL_W * PANEL_H]);

// Whether the panel shows display page k: the one at the display start,
// and in grey mode also the other screen plane of the pair it alternates
// with (pages 0 and 2), so that the mark stands still while the picture
// flips.
bool insp_shown(const inspectrec *r, int k);

// The shades of a sprite string's dots.
enum : uint8_t { SPR_CLEAR = 0, SPR_WHITE = 1, SPR_GREY = 2, SPR_BLACK = 3 };

// Draws the sprite string s (n bytes) with its first strip's left edge at
// column 0 and its top row at row 0 into out (w x h, row by row), which is
// cleared first: each dot SPR_CLEAR where the sprite is transparent, else
// its shade in grey mode. The anchor is not applied. Returns the sprite's
// own width (its strips' columns) and sets *height to its rows; a string cut
// short draws the rows it holds whole.
int insp_sprite(const uint8_t *s, uint32_t n, uint8_t *out, int w, int h, int *height);

// The state as lines of text, at most INSP_FIELDW characters each:
// device time, frames a second, drawing mode, grey mode, display start
// (in grey mode the pair of screen planes it flips between), contrast,
// heap room, used and peak; "-" for what the program has not said.
// Returns the number of lines.
constexpr int INSP_FIELDW = 22;
constexpr int INSP_FIELDS = 9;
int insp_fields(const inspectrec *r, char lines[INSP_FIELDS][INSP_FIELDW + 1]);
