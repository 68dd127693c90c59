// lcd.cpp: panel geometry and colours on the host.
#include "front/lcd.h"

#include <cstring>

int lcd_maxscale(int w, int h) {
  int s = w / FRONT_W;
  if (h / FRONT_H < s) s = h / FRONT_H;
  return s < 1 ? 1 : s;
}

lcdrect lcd_fit(int w, int h) {
  lcdrect r;
  r.scale = lcd_maxscale(w, h);
  // A window smaller than the panel shows its top-left part, never a
  // negative offset that would shift the picture off to the other side.
  r.x = (w - FRONT_W * r.scale) / 2;
  r.y = (h - FRONT_H * r.scale) / 2;
  if (r.x < 0) r.x = 0;
  if (r.y < 0) r.y = 0;
  return r;
}

uint32_t lcd_colour(uint8_t lum) {
  // Dark dots: a deep olive; light dots: the pale grey-green of the glass.
  const int dark[3] = {0x26, 0x30, 0x22}, light[3] = {0xC4, 0xCF, 0xA1};
  uint32_t c = 0;
  for (int i = 0; i < 3; i++) {
    int v = dark[i] + (light[i] - dark[i]) * lum / 255;
    c = (c << 8) | uint32_t(v);
  }
  return c;
}

void lcd_expand(const uint8_t *lum, int scale, uint8_t *out) {
  const size_t w = size_t(FRONT_W) * size_t(scale);
  for (int y = 0; y < FRONT_H; y++) {
    uint8_t *row = out + size_t(y) * size_t(scale) * w;
    for (int x = 0; x < FRONT_W; x++)
      memset(row + size_t(x) * size_t(scale), lum[y * FRONT_W + x], size_t(scale));
    for (int k = 1; k < scale; k++) memcpy(row + size_t(k) * w, row, w);
  }
}

namespace {

bool near(const dotrect &r, int x0, int x1) { return r.x0 < x1 + LCD_GAP && x0 < r.x1 + LCD_GAP; }

void join(dotrect *into, const dotrect &r) {
  if (r.x0 < into->x0) into->x0 = r.x0;
  if (r.x1 > into->x1) into->x1 = r.x1;
  if (r.y0 < into->y0) into->y0 = r.y0;
  if (r.y1 > into->y1) into->y1 = r.y1;
}

// Takes the rectangles of set[0 .. *n - 1] near g into g; true when there was one.
bool absorb(dotrect *g, dotrect *set, int *n) {
  bool grew = false;
  for (int i = 0; i < *n;) {
    if (near(set[i], g->x0, g->x1)) {
      join(g, set[i]);
      set[i] = set[--*n];
      grew = true;
    } else {
      i++;
    }
  }
  return grew;
}

// The runs of changed dots in one row, gaps under LCD_GAP bridged.
int rowruns(const uint8_t *a, const uint8_t *b, int runs[][2]) {
  if (memcmp(a, b, FRONT_W) == 0) return 0;  // most rows, at a glance
  int n = 0;
  for (int x = 0; x < FRONT_W; x++) {
    if (a[x] == b[x]) continue;
    if (n && x - runs[n - 1][1] < LCD_GAP) {
      runs[n - 1][1] = x + 1;
    } else {
      runs[n][0] = x;
      runs[n][1] = x + 1;
      n++;
    }
  }
  return n;
}

void emit(dotrect *out, int *n, const dotrect &r) {
  if (*n < LCD_MAXRECTS)
    out[(*n)++] = r;
  else
    join(&out[LCD_MAXRECTS - 1], r);  // too many: the last one grows round the rest
}

}  // namespace

int lcd_changes(const uint8_t *a, const uint8_t *b, dotrect *out) {
  static_assert(LCD_MAXRECTS >= 1);
  dotrect open[FRONT_W], next[FRONT_W];  // rectangles reaching the row above, and this one
  int nopen = 0, n = 0;
  for (int y = 0; y < FRONT_H; y++) {
    int runs[FRONT_W][2];
    int nruns = rowruns(a + y * FRONT_W, b + y * FRONT_W, runs), nnext = 0;
    for (int k = 0; k < nruns; k++) {
      dotrect g = {runs[k][0], runs[k][1], y, y + 1};
      // Until what is left of both stays clear of g, as g grows.
      for (bool grew = true; grew;) {
        bool above = absorb(&g, open, &nopen), beside = absorb(&g, next, &nnext);
        grew = above || beside;
      }
      g.y1 = y + 1;
      next[nnext++] = g;
    }
    for (int i = 0; i < nopen; i++) emit(out, &n, open[i]);  // they end above this row
    memcpy(open, next, sizeof next[0] * size_t(nnext));
    nopen = nnext;
  }
  for (int i = 0; i < nopen; i++) emit(out, &n, open[i]);
  // A rectangle that grew sideways lower down covers the rows above as
  // well, where it may overlap one that ended there: the two become one.
  for (bool merged = true; merged;) {
    merged = false;
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n;) {
        const dotrect &p = out[i], &q = out[j];
        if (p.x0 < q.x1 && q.x0 < p.x1 && p.y0 < q.y1 && q.y0 < p.y1) {
          join(&out[i], q);
          out[j] = out[--n];
          merged = true;
        } else {
          j++;
        }
      }
  }
  return n;
}
