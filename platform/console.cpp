// console.cpp: the text console on screen page 0.
//
// Text goes byte for byte to the host's fd 1 or fd 2 and is drawn at the
// BIOS cursor of page 0 (0040:0050 column, 0040:0051 row) in the column
// layout, one 4 x 6 cell a character, 32 columns and 10 lines. '\n' starts
// the next line, '\r' returns to column 0, '\b' steps back, '\t' moves to
// the next multiple of 8; a full line wraps, and a line past the bottom
// scrolls the page up by one line.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "hostio/fileout.h"
#include "device/font.h"
#include "platform/internal.h"

using namespace pixplat;

namespace {

uint8_t *page0() {
  drawn = 1;  // the console's writes follow, before any tick
  return mem + LIN_SCREEN;
}

// Byte of dot row y in band b (8 dots wide) of the column layout.
uint8_t &colbyte(int b, int y) { return page0()[64 * (15 - b) + 63 - y]; }

void drawcell(int row, int col, uint8_t c) {
  int x = col * FONT_CW, b = x / 8;
  int shift = (x % 8) == 0 ? 4 : 0;  // the cell is the high or the low nibble
  uint8_t keep = uint8_t(shift ? 0x0F : 0xF0);
  for (int r = 0; r < FONT_CH; r++) {
    uint8_t &byte = colbyte(b, row * FONT_CH + r);
    byte = uint8_t((byte & keep) | (font_row(c, r) << shift));
  }
}

void scrollup() {
  for (int b = 0; b < 16; b++) {
    for (int y = 0; y + FONT_CH < 64; y++) colbyte(b, y) = colbyte(b, y + FONT_CH);
    for (int y = 64 - FONT_CH; y < 64; y++) colbyte(b, y) = 0;
  }
}

void draw(const char *s, size_t n) {
  uint8_t col = mem[LIN_CURSOR], row = mem[LIN_CURSOR + 1];
  for (size_t i = 0; i < n; i++) {
    step(COST_CHAR);
    uint8_t c = uint8_t(s[i]);
    if (col >= CON_COLS) {
      col = 0;
      row++;
    }
    if (row >= CON_ROWS) {
      for (; row >= CON_ROWS; row--) scrollup();
      row = CON_ROWS - 1;
    }
    switch (c) {
      case '\n':
        col = 0;
        row++;
        break;
      case '\r':
        col = 0;
        break;
      case '\b':
        if (col > 0) col--;
        break;
      case '\t':
        col = uint8_t((col + 8) & ~7);
        break;
      default:
        if (c >= 0x20) drawcell(row, col++, c);
        break;
    }
  }
  if (row >= CON_ROWS) {  // a newline at the bottom scrolls at once
    for (; row >= CON_ROWS; row--) scrollup();
    row = CON_ROWS - 1;
  }
  mem[LIN_CURSOR] = col;
  mem[LIN_CURSOR + 1] = row;
}

int vcon(int fd, const char *fmt, va_list ap) {
  step(COST_SERVICE);
  char small[512];
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(small, sizeof small, fmt, ap);
  if (n < 0) {
    va_end(again);
    return n;
  }
  char *text = small;
  if (size_t(n) >= sizeof small) {
    text = static_cast<char *>(malloc(size_t(n) + 1));
    if (!text) {
      va_end(again);
      return -1;
    }
    vsnprintf(text, size_t(n) + 1, fmt, again);
  }
  va_end(again);
  fileout_all(fd, text, size_t(n));
  draw(text, size_t(n));
  if (text != small) free(text);
  return n;
}

}  // namespace

int conout(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vcon(1, fmt, ap);
  va_end(ap);
  return n;
}

int conerr(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vcon(2, fmt, ap);
  va_end(ap);
  return n;
}
