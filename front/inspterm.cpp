// inspterm.cpp: the terminal view's inspector panel, in character cells.
#include "front/inspterm.h"

#include <cstdio>
#include <cstring>

#include "front/braille.h"
#include "front/inspview.h"

namespace {

// These bounds size the two static grids, at 6 bytes a cell about 390 KB each, too much to put on
// the stack lightly.
constexpr int MAXW = 512, MAXH = 128;  // the largest area drawn (more is cut off)
constexpr int STATEW = 48, STATEH = 15;
constexpr int LABELW = 10;  // the column of a page's name and role
constexpr int PAGEW = PANEL_W / 2 + 1 + LABELW, PAGEH = PANEL_H / 4;
// Block 0 is the device state and block b > 0 is page b - 1; pack and inspterm_draw both rely on
// this numbering.
constexpr int BLOCKS = 1 + INSPECT_PAGES;
constexpr int KEYSX = INSP_FIELDW + 2, SLOTSY = INSP_FIELDS + 1, SLOTPITCH = 10;
constexpr int SLOTDOTS = 16;  // a slot's dots across and down (8 x 4 cells)

enum : uint8_t { A_PLAIN, A_INK, A_REVERSE };

// All members are single bytes, so a cell has no padding and whole rows can be compared with
// memcmp.
struct tcell {
  char ch[4];  // UTF-8, not terminated; len bytes
  uint8_t len, attr;
  bool operator==(const tcell &) const = default;
};

struct tgrid {
  int w, h;
  tcell c[MAXH][MAXW];
};
tgrid now, last;
bool drawn;  // last holds what the terminal shows

// Cells outside the grid are dropped, so the blocks can draw without checking the area's size. ch
// must hold len bytes, at most 4; the rest is zeroed so that equal cells are equal byte for byte.
void put(tgrid *g, int x, int y, const char *ch, int len, uint8_t attr) {
  if (x < 0 || y < 0 || x >= g->w || y >= g->h) return;
  tcell &c = g->c[y][x];
  memset(c.ch, 0, sizeof c.ch);
  memcpy(c.ch, ch, size_t(len));
  c.len = uint8_t(len);
  c.attr = attr;
}

// Takes one cell per byte, so s must be plain ASCII.
void text(tgrid *g, int x, int y, const char *s, uint8_t attr = A_PLAIN) {
  for (; *s; s++, x++) put(g, x, y, s, 1, attr);
}

// A cell of 2 x 4 dots (dot(dx, dy) true where raised) in Braille, or in
// ASCII by how many are raised.
template <typename Dot>
void braille(tgrid *g, int x, int y, bool utf8, Dot dot) {
  uint8_t bits = 0;
  for (int dy = 0; dy < 4; dy++)
    for (int dx = 0; dx < 2; dx++)
      if (dot(dx, dy)) bits |= BRAILLE_BIT[dy][dx];
  char u[3];
  put(g, x, y, u, braille_cell(bits, utf8, u), A_INK);
}

void pageblock(tgrid *g, const inspectrec *r, int k, int bx, int by, bool utf8) {
  static uint8_t dots[PANEL_W * PANEL_H];
  insp_pagedots(r->page[k], r->grey, dots);
  for (int cy = 0; cy < PAGEH; cy++)
    for (int cx = 0; cx < PANEL_W / 2; cx++)
      braille(g, bx + cx, by + cy, utf8,
              [&](int dx, int dy) { return dots[(4 * cy + dy) * PANEL_W + 2 * cx + dx] != 0; });
  const int lx = bx + PANEL_W / 2 + 1;
  text(g, lx, by, insp_pagename(k));
  text(g, lx, by + 1, insp_pagerole(k));
  if (insp_shown(r, k)) text(g, lx, by + 2, "shown", A_REVERSE);
}

void stateblock(tgrid *g, const inspectrec *r, int bx, int by, bool utf8) {
  char lines[INSP_FIELDS][INSP_FIELDW + 1];
  int n = insp_fields(r, lines);
  for (int i = 0; i < n; i++) text(g, bx, by + i, lines[i]);
  // The hex digits begin 5 characters in, the same offset the loop below adds to the row number,
  // so row 10 falls under "A".
  text(g, bx + KEYSX, by, "key  0123456789ABCDEF");
  for (int col = 1; col <= INSPECT_COLS; col++) {
    char head[8];
    snprintf(head, sizeof head, "col%d", col);
    text(g, bx + KEYSX, by + col, head);
    for (int row = 0; row < INSPECT_ROWS; row++)
      text(g, bx + KEYSX + 5 + row, by + col, inspect_keydown(r, row, col) ? "#" : ".");
  }
  for (int k = 0; k < INSPECT_SLOTS; k++) {
    const int sx = bx + k * SLOTPITCH;
    char head[16];
    snprintf(head, sizeof head, "slot %d", k + 1);
    text(g, sx, by + SLOTSY, head);
    uint8_t dots[SLOTDOTS * SLOTDOTS];
    int h;
    insp_sprite(r->known ? r->slot[k].bytes : nullptr, r->slot[k].n, dots, SLOTDOTS, SLOTDOTS, &h);
    for (int cy = 0; cy < SLOTDOTS / 4; cy++)
      for (int cx = 0; cx < SLOTDOTS / 2; cx++)
        braille(g, sx + cx, by + SLOTSY + 1 + cy, utf8, [&](int dx, int dy) {
          int x = 2 * cx + dx, y = 4 * cy + dy;
          uint8_t d = dots[y * SLOTDOTS + x];
          // A raised dot has no shades, so grey is drawn as a checkerboard, every other dot
          // raised.
          return d == SPR_BLACK || (d == SPR_GREY && (x + y) % 2 == 0);
        });
  }
}

// Where block b goes: its sheet and its top-left cell in the area.
struct place {
  int sheet, x, y;
};

// Fills rows from left to right, each as high as its tallest block, with a blank column between
// blocks. With blocks of 48 x 15 and then 75 x 16 in an area of 80 x 24, the second wraps to y =
// 15, would end at 31, and so opens sheet 1. A block too big for the area still gets a sheet of
// its own and is clipped by put.
int pack(const insparea &a, place out[BLOCKS]) {
  int x = 0, y = 0, rowh = 0, sheet = 0;
  for (int b = 0; b < BLOCKS; b++) {
    const int bw = b ? PAGEW : STATEW, bh = b ? PAGEH : STATEH;
    if (x > 0 && x + bw > a.w) {
      y += rowh;
      x = 0;
      rowh = 0;
    }
    if (y > 0 && y + bh > a.h) {
      sheet++;
      x = y = rowh = 0;
    }
    out[b] = {sheet, x, y};
    x += bw + 1;
    if (bh > rowh) rowh = bh;
  }
  return sheet + 1;
}

// Adds a piece whole or not at all, so an escape sequence is never cut in the middle; *used stays
// below n, and no terminator is written.
void append(char *out, size_t n, size_t *used, const char *s, size_t len) {
  if (*used + len >= n) return;
  memcpy(out + *used, s, len);
  *used += len;
}

}  // namespace

insparea inspterm_area(int cols, int pcols, int prows) {
  // Beside the panel when a page block fits there: starting at column pcols + 2 leaves one column
  // blank and ends exactly at column cols. Otherwise the area is the whole screen.
  if (cols - pcols - 1 >= PAGEW) return {pcols + 2, 1, cols - pcols - 1, prows, true};
  return {1, 1, cols, prows, false};
}

int inspterm_sheets(const insparea &a) {
  place p[BLOCKS];
  return pack(a, p);
}

// Draws the sheet into now, then sends only the rows that differ from last, which holds the
// previous picture.
void inspterm_draw(const inspectrec *r, const insparea &a, int sheet, bool utf8, bool colour,
                   char *out, size_t n, size_t *used) {
  now.w = a.w < MAXW ? a.w : MAXW;
  now.h = a.h < MAXH ? a.h : MAXH;
  for (int y = 0; y < now.h; y++)
    for (int x = 0; x < now.w; x++) now.c[y][x] = tcell{{' '}, 1, A_PLAIN};
  place p[BLOCKS];
  pack(a, p);
  for (int b = 0; b < BLOCKS; b++) {
    if (p[b].sheet != sheet) continue;
    if (b == 0)
      stateblock(&now, r, p[b].x, p[b].y, utf8);
    else
      pageblock(&now, r, b - 1, p[b].x, p[b].y, utf8);
  }
  // Which sheet this is, in the area's bottom-right corner, where the
  // blocks leave room.
  if (p[BLOCKS - 1].sheet > 0) {
    char which[32];
    int k = snprintf(which, sizeof which, "F3 %d/%d", sheet + 1, p[BLOCKS - 1].sheet + 1);
    text(&now, now.w - k, now.h - 1, which, A_REVERSE);
  }
  static const char *const attrs[2][3] = {{"\x1b[0m", "\x1b[0m", "\x1b[0;7m"},
                                          {"\x1b[0m", "\x1b[0;38;5;234;48;5;251m", "\x1b[0;7m"}};
  // Only the size is compared, not the position: after the area moves, or something else has
  // written over it, inspterm_forget must come first or unchanged rows are not sent again.
  const bool same = drawn && last.w == now.w && last.h == now.h;
  for (int y = 0; y < now.h; y++) {
    if (same && memcmp(now.c[y], last.c[y], sizeof(tcell) * size_t(now.w)) == 0) continue;
    char at[32];
    int k = snprintf(at, sizeof at, "\x1b[%d;%dH\x1b[0m", a.row + y, a.col);
    append(out, n, used, at, size_t(k));
    uint8_t cur = A_PLAIN;
    for (int x = 0; x < now.w; x++) {
      const tcell &c = now.c[y][x];
      // Sends an attribute only where it changes; cur starts as A_PLAIN because the row's opening
      // sequence has just reset the terminal.
      if (c.attr != cur) {
        const char *s = attrs[colour][c.attr];
        append(out, n, used, s, strlen(s));
        cur = c.attr;
      }
      append(out, n, used, c.ch, c.len);
    }
    append(out, n, used, "\x1b[0m", 4);
  }
  last.w = now.w;
  last.h = now.h;
  for (int y = 0; y < now.h; y++) memcpy(last.c[y], now.c[y], sizeof(tcell) * size_t(now.w));
  drawn = true;
}

// Makes the next inspterm_draw send every row.
void inspterm_forget() { drawn = false; }
