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
