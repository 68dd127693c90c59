// inspwin.cpp: the window's inspector panel, painted at one pixel a unit.
#include "front/inspwin.h"

#include <cstdio>
#include <cstring>

#include "front/glyph.h"
#include "front/inspview.h"

namespace {

// Paints an inspectrec into a picture of palette indices and works out where that picture goes in
// a window. inspwin_paint clears the picture, then draws pages, state lines, sprite slots and keys
// at positions fixed by the constants below. The shapes go through canvas, which clips each dot;
// page dots come from a cache kept between paints. inspwin_layout and inspwin_grow share no state
// with the painting: grow picks the extra width, and layout then splits the window.
constexpr int M = 4;                         // margin round the panel's content
constexpr int PAGEW = PANEL_W + 2;           // a page with its frame
constexpr int PAGEH = CELL_H + PANEL_H + 2;  // and its name above
constexpr int PAGEGAPX = 6, PAGEGAPY = 4;
constexpr int RX = M + 2 * PAGEW + PAGEGAPX + 10;  // the right-hand column
constexpr int SLOT = 32;                           // a slot's dots across and down
constexpr int SLOTPITCH = SLOT + 2 + 4;
constexpr int SLOTSY = M + INSP_FIELDS * CELL_H + 6;   // "sprite slots" line
constexpr int KEYSY = SLOTSY + CELL_H + SLOT + 2 + 6;  // "keys" line
constexpr int KEYPITCH = 8, KEYCELL = 7;
// The last slot's trailing gap of 4 is taken off: 280 + 5 * 38 - 4 + 4 = 470, exactly INSPWIN_W,
// so nothing to the left can widen without widening the panel.
static_assert(RX + 5 * SLOTPITCH - 4 + M <= INSPWIN_W);
// paintpage copies page rows past the clipping in canvas, so this bound also keeps those copies
// inside the picture.
static_assert(M + 3 * PAGEH + 2 * PAGEGAPY + M <= INSPWIN_H);
// The second CELL_H leaves a line under the matrix for the F3 text.
static_assert(KEYSY + CELL_H + 6 * KEYPITCH + CELL_H <= INSPWIN_H - M);

// Borrows the caller's pixels. Every shape ends in dot, whose bounds test cuts off what lies
// outside.
struct canvas {
  uint8_t *px;
  void dot(int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < INSPWIN_W && y < INSPWIN_H) px[y * INSPWIN_W + x] = c;
  }
  void fill(int x, int y, int w, int h, uint8_t c) {
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++) dot(x + i, y + j, c);
  }
  void frame(int x, int y, int w, int h, uint8_t c) {
    fill(x, y, w, 1, c);
    fill(x, y + h - 1, w, 1, c);
    fill(x, y, 1, h, c);
    fill(x + w - 1, y, 1, h, c);
  }
  void text(int x, int y, const char *s) {
    for (; *s; s++, x += CELL_W) {
      // Bit 4 of a glyph row is its leftmost dot. Clear bits paint nothing, so the ground must
      // already be there.
      const uint8_t *g = font_glyph(*s);
      for (int gy = 0; gy < FONT_H; gy++)
        for (int gx = 0; gx < FONT_W; gx++)
          if (g[gy] & (0x10 >> gx)) dot(x + gx, y + gy, IW_TEXT);
    }
  }
};

// A page's dots in palette indices, made again only when its bytes or the
// layout they are read in changed: the pages are most of the panel, and
// most of them stand still from one look to the next.
struct pagepic {
  bool valid, grey;
  uint8_t bytes[INSPECT_PAGESIZE];
  uint8_t px[PANEL_H][PANEL_W];
};
pagepic pics[INSPECT_PAGES];

const pagepic &pictureof(const inspectrec *r, int k) {
  pagepic &p = pics[k];
  // The layout counts as well as the bytes: the same bytes give other dots when grey changes.
  if (p.valid && p.grey == r->grey && memcmp(p.bytes, r->page[k], INSPECT_PAGESIZE) == 0) return p;
  memcpy(p.bytes, r->page[k], INSPECT_PAGESIZE);
  p.grey = r->grey;
  p.valid = true;
  static uint8_t dots[PANEL_W * PANEL_H];
  insp_pagedots(p.bytes, p.grey, dots);
  for (int j = 0; j < PANEL_H; j++)
    for (int i = 0; i < PANEL_W; i++) p.px[j][i] = dots[j * PANEL_W + i] ? IW_DARK : IW_LIGHT;
  return p;
}

void paintpage(canvas &cv, const inspectrec *r, int k) {
  // Page 3, for example, is in column 1, row 1: x = 4 + 136 = 140.
  const int x = M + (k % 2) * (PAGEW + PAGEGAPX), y = M + (k / 2) * (PAGEH + PAGEGAPY);
  char name[40];
  snprintf(name, sizeof name, "%s %s%s", insp_pagename(k), insp_pagerole(k),
           insp_shown(r, k) ? " shown" : "");
  cv.text(x, y, name);
  cv.frame(x, y + CELL_H, PAGEW, PANEL_H + 2, insp_shown(r, k) ? IW_MARK : IW_FRAME);
  const pagepic &p = pictureof(r, k);
  for (int j = 0; j < PANEL_H; j++)
    memcpy(cv.px + (y + CELL_H + 1 + j) * INSPWIN_W + x + 1, p.px[j], PANEL_W);
}

void paintslot(canvas &cv, const inspectrec *r, int k) {
  const int x = RX + k * SLOTPITCH, y = SLOTSY + CELL_H;
  cv.frame(x, y, SLOT + 2, SLOT + 2, IW_FRAME);
  // Indexed by the SPR_ shades; entry 0 is passed over below in favour of the checker.
  static const uint8_t colour[4] = {IW_CLEARA, IW_LIGHT, IW_HALF, IW_DARK};
  uint8_t dots[SLOT * SLOT];
  int h;
  // A null string leaves all dots clear, so an unknown program's slots show just the checker.
  insp_sprite(r->known ? r->slot[k].bytes : nullptr, r->slot[k].n, dots, SLOT, SLOT, &h);
  for (int j = 0; j < SLOT; j++)
    for (int i = 0; i < SLOT; i++) {
      uint8_t d = dots[j * SLOT + i];
      // Squares of 4 x 4 dots: i = 5, j = 2 gives 1 + 0, odd, hence IW_CLEARB.
      uint8_t c = d ? colour[d] : uint8_t((i / 4 + j / 4) % 2 ? IW_CLEARB : IW_CLEARA);
      cv.dot(x + 1 + i, y + 1 + j, c);
    }
}

void paintkeys(canvas &cv, const inspectrec *r) {
  cv.text(RX, KEYSY, "keys: rows 0-15 across");
  // Matrix rows run along x and columns down from 1, hence col - 1.
  for (int row = 0; row < INSPECT_ROWS; row++)
    for (int col = 1; col <= INSPECT_COLS; col++)
      cv.fill(RX + row * KEYPITCH, KEYSY + CELL_H + (col - 1) * KEYPITCH, KEYCELL, KEYCELL,
              inspect_keydown(r, row, col) ? IW_MARK : IW_KEYUP);
}

}  // namespace

uint32_t inspwin_colour(uint8_t i) {
  // In the order of the palette; the dots in the panel's own colours.
  static const uint32_t colours[IW_COLOURS] = {
      0x141814,        0xC8D0B0,        0x5C645C, 0xF0B030, lcd_colour(0),
      lcd_colour(255), lcd_colour(128), 0x2C322C, 0x3A403A, 0x444C44};
  return i < IW_COLOURS ? colours[i] : colours[IW_BG];
}

void inspwin_paint(const inspectrec *r, uint8_t *px) {
  canvas cv{px};
  // Text sets only its own dots, so without this the previous state would show through.
  memset(px, IW_BG, size_t(INSPWIN_W) * INSPWIN_H);
  for (int k = 0; k < INSPECT_PAGES; k++) paintpage(cv, r, k);
  char lines[INSP_FIELDS][INSP_FIELDW + 1];
  int n = insp_fields(r, lines);
  for (int i = 0; i < n; i++) cv.text(RX, M + i * CELL_H, lines[i]);
  cv.text(RX, SLOTSY, "sprite slots 1 to 5");
  for (int k = 0; k < INSPECT_SLOTS; k++) paintslot(cv, r, k);
  paintkeys(cv, r);
  cv.text(RX, INSPWIN_H - M - FONT_H, "F3: close");
}

insplayout inspwin_layout(int ww, int wh) {
  insplayout l;
  int s = wh / INSPWIN_H;
  // Halving the width first keeps the panel to half the window: 1400 x 500 allows 2 by height but
  // 700 / 470 = 1 by width, so x = 930.
  if ((ww / 2) / INSPWIN_W < s) s = (ww / 2) / INSPWIN_W;
  l.scale = s < 1 ? 1 : s;
  l.x = ww - INSPWIN_W * l.scale;
  if (l.x < 0) l.x = 0;
  l.y = (wh - INSPWIN_H * l.scale) / 2;
  if (l.y < 0) l.y = 0;
  // With no room left of the panel, the device is fitted to the whole window instead of to a width
  // of 0.
  l.devw = l.x > 0 ? l.x : ww;
  l.dev = lcd_fit(l.devw, wh);
  return l;
}

int inspwin_grow(int ww, int wh, int maxw) {
  int s = wh / INSPWIN_H;
  // If ww holds the panel at scale s, the grown window holds it twice, which meets layout's
  // half-width rule: 1000 x 500 gives s = 2 and grows by 940 to 1940, and 970 / 470 is still 2.
  if (ww / INSPWIN_W < s) s = ww / INSPWIN_W;
  if (s < 1) s = 1;
  while (s > 1 && ww + INSPWIN_W * s > maxw) s--;
  return ww + INSPWIN_W * s <= maxw ? INSPWIN_W * s : 0;
}
