// panel.cpp: sampling the display plane, the blend of two samples, PNG.
#include "device/panel.h"

#include <zlib.h>

#include "device/png.h"

uint8_t panel_mode(const hwpage *hw) {
  return (hw->port[4] == 0x02 && hw->port[2] == 0xDB) ? PANEL_GREY : PANEL_TEXT;
}

void panel_sample(const uint8_t *mem, hwpage *hw) {
  uint8_t slot = uint8_t(hw->newest ^ 1);
  uint8_t *s = hw->sample[slot];
  uint32_t base = PANEL_BASE + hw->dispstart;
  if (hw->panelmode == PANEL_GREY) {  // row layout: row y, byte b at 1023 - 16 y - b
    for (uint32_t i = 0; i < 1024; i++) s[i] = mem[(base + 1023 - i) & 0xFFFFF];
  } else {  // column layout: band b (8 columns) of 64 bytes, row y at 64 (15 - b) + 63 - y
    for (uint32_t y = 0; y < 64; y++)
      for (uint32_t b = 0; b < 16; b++)
        s[16 * y + b] = mem[(base + 64 * (15 - b) + 63 - y) & 0xFFFFF];
  }
  hw->newest = slot;
}

uint8_t panel_shade(int dark, uint8_t contrast) {
  int level = (int(contrast) - int(CONTRAST_MIN)) / 2;
  if (level < 0) level = 0;
  if (level > 22) level = 22;
  int ink = 128 + 5 * level;  // how much light a fully dark dot takes away
  return uint8_t(255 - ink * dark / 2);
}

void panel_blend(const uint8_t *mem, hwpage *hw) {
  uint8_t c = mem[LIN_CONTRAST];
  uint8_t shade[3] = {panel_shade(0, c), panel_shade(1, c), panel_shade(2, c)};
  const uint8_t *a = hw->sample[0], *b = hw->sample[1];
  for (int y = 0; y < PANEL_H; y++)
    for (int x = 0; x < PANEL_W; x++) {
      int i = 16 * y + x / 8;
      uint8_t m = uint8_t(0x80 >> (x % 8));
      hw->blend[y][x] = shade[((a[i] & m) != 0) + ((b[i] & m) != 0)];
    }
  hw->blendseq++;
}

uint32_t panel_crc(const uint8_t *mem) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (uint32_t k = 0; k < 3; k++) crc = crc32(crc, mem + LIN_SCREEN + 0x800 * k, 1024);
  return uint32_t(crc);
}

int panel_png(const hwpage *hw, const char *path, int scale) {
  if (scale < 1 || scale > 16) return -1;
  static uint8_t pix[PANEL_H * 16 * PANEL_W * 16];
  int w = PANEL_W * scale, h = PANEL_H * scale;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) pix[y * w + x] = hw->blend[y / scale][x / scale];
  return png_write(path, pix, w, h, PNG_GREY);
}
