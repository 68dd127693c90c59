// textbox.cpp: the window's text boxes, drawn with the built-in font and
// laid out where they hide least.
#include "front/textbox.h"

#include <cstdio>
#include <cstdlib>

#include "front/glyph.h"
#include "front/columns.h"

namespace {

constexpr int PAD = 3;            // box dots around a text
constexpr int HELP_MAXSCALE = 6;  // the help's largest scale
constexpr uint32_t BOX_COLOUR = 0xD8101410u, INK = 0xFFE4ECC8u;

// Measures text: the widest line and the number of lines.
void measure(const char *s, int *cols, int *rows) {
  int c = 0, w = 0, r = 0;
  for (; *s; s++) {
    if (*s == '\n') {
      r++;
      c = 0;
    } else if (++c > w) {
      w = c;
    }
  }
  if (c) r++;
  *cols = w;
  *rows = r;
}

// Draws ch in ink with its top-left at (x, y) of a w x h picture of pitch
// pixels a row, clipped to it.
void glyph(uint32_t *px, int pitch, int w, int h, int x, int y, char ch, uint32_t ink) {
  const uint8_t *g = font_glyph(ch);
  for (int gy = 0; gy < FONT_H; gy++)
    for (int gx = 0; gx < FONT_W; gx++)
      if (g[gy] & (0x10 >> gx)) {
        int X = x + gx, Y = y + gy;
        if (X >= 0 && Y >= 0 && X < w && Y < h) px[Y * pitch + X] = ink;
      }
}

}  // namespace

void textbox_fill(textbox *b, const char *text) {
  int cols, rows;
  measure(text, &cols, &rows);
  int bw = cols * CELL_W + 2 * PAD, bh = rows * CELL_H + 2 * PAD;
  if (!b->px || bw != b->w || bh != b->h) {
    free(b->px);
    b->px = static_cast<uint32_t *>(malloc(size_t(bw) * size_t(bh) * 4));
    b->w = b->px ? bw : 0;
    b->h = b->px ? bh : 0;
    if (!b->px) return;
  }
  uint32_t *px = b->px;
  const int pw = bw;
  for (int y = 0; y < bh; y++)
    for (int x = 0; x < bw; x++) px[y * pw + x] = BOX_COLOUR;
  int x = PAD, y = PAD;
  for (const char *p = text; *p; p++) {
    if (*p == '\n') {
      x = PAD;
      y += CELL_H;
      continue;
    }
    glyph(px, pw, bw, bh, x, y, *p, INK);
    x += CELL_W;
  }
}

void textbox_placehelp(textbox *b, const char *help, int ww, int wh) {
  static char laid[16384];
  int s = HELP_MAXSCALE;
  for (; s > 1; s--) {
    int cols = (ww / s - 2 * PAD) / CELL_W, rows = (wh / s - 2 * PAD) / CELL_H;
    if (columns_lay(help, cols, rows, laid, sizeof laid) == 0) break;
  }
  if (s == 1 &&
      columns_lay(help, (ww - 2 * PAD) / CELL_W, (wh - 2 * PAD) / CELL_H, laid, sizeof laid) != 0)
    snprintf(laid, sizeof laid, "%s", help);
  textbox_fill(b, laid);
  b->scale = s;
  b->x = (ww - b->w * s) / 2;
  b->y = (wh - b->h * s) / 2;
  if (b->x < 0) b->x = 0;
  if (b->y < 0) b->y = 0;
}

void textbox_placestatus(textbox *b, const uint8_t *lum, const lcdrect &r, int ww, int wh) {
  int s = r.scale / 3;
  if (s < 1) s = 1;
  if (s > 4) s = 4;
  b->scale = s;
  const int bw = b->w * s, bh = b->h * s, ph = FRONT_H * r.scale;
  b->x = (ww - bw) / 2;
  if (wh - (r.y + ph) >= bh) {
    b->y = r.y + ph + (wh - r.y - ph - bh) / 2;
    return;
  }
  if (r.y >= bh) {
    b->y = (r.y - bh) / 2;
    return;
  }
  // Dots the box covers from dot (dx, dy): the box's host pixels rounded out.
  const int wd = (bw + r.scale - 1) / r.scale + 1, hd = (bh + r.scale - 1) / r.scale + 1;
  int count[256] = {0};
  for (int i = 0; i < FRONT_W * FRONT_H; i++) count[lum[i]]++;
  int bg = 0;
  for (int v = 1; v < 256; v++)
    if (count[v] > count[bg]) bg = v;
  // sum[y][x]: dots other than the background above and left of (x, y).
  static int sum[FRONT_H + 1][FRONT_W + 1];
  for (int y = 0; y <= FRONT_H; y++)
    for (int x = 0; x <= FRONT_W; x++)
      sum[y][x] = (x && y) ? sum[y - 1][x] + sum[y][x - 1] - sum[y - 1][x - 1] +
                                 (lum[(y - 1) * FRONT_W + x - 1] != bg)
                           : 0;
  if (wd <= FRONT_W && hd <= FRONT_H) {
    for (int dy = FRONT_H - hd; dy >= 0; dy--) {
      int best = -1;
      for (int dx = 0; dx + wd <= FRONT_W; dx++) {
        if (sum[dy + hd][dx + wd] - sum[dy][dx + wd] - sum[dy + hd][dx] + sum[dy][dx] != 0)
          continue;
        if (best < 0 || abs(2 * dx + wd - FRONT_W) < abs(2 * best + wd - FRONT_W)) best = dx;
      }
      if (best >= 0) {
        // Centred in the blank dots it found.
        b->x = r.x + best * r.scale + (wd * r.scale - bw) / 2;
        b->y = r.y + dy * r.scale + (hd * r.scale - bh) / 2;
        return;
      }
    }
  }
  b->y = r.y + ph - bh;
  if (b->y < 0) b->y = 0;
}

void textbox_free(textbox *b) {
  free(b->px);
  b->px = nullptr;
}
