// watch.cpp: the file's saves and the panel text of `pixdev run --watch`.
#include "pixdev/watch.h"

#include <cstring>
#include <sys/stat.h>

#include "device/font.h"
#include "device/panel.h"

namespace {

char path[4096];
struct stat seen;
// False while no state of the file is known, so the first stat that succeeds counts as a save.
bool have = false;

bool same(const struct stat &a, const struct stat &b) {
  return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A cell of the console's column layout on screen page 0.
void drawcell(uint8_t *page, int row, int col, uint8_t c) {
  // Two cells share a byte, the even column in the high nibble: column 5 gives x = 20, band 2,
  // shift 0, and keep = 0xF0 preserves column 4.
  int x = col * FONT_CW, band = x / 8, shift = x % 8 == 0 ? 4 : 0;
  uint8_t keep = uint8_t(shift ? 0x0F : 0xF0);
  for (int r = 0; r < FONT_CH; r++) {
    // Bands and dot rows both run backwards in memory: band 0, dot row 0 is byte 1023.
    uint8_t &b = page[64 * (15 - band) + 63 - (row * FONT_CH + r)];
    b = uint8_t((b & keep) | (font_row(c, r) << shift));
  }
}

}  // namespace

void watch_begin(const char *file) {
  // strncpy leaves the last byte zero, so a longer path is cut but still terminated.
  strncpy(path, file, sizeof path - 1);
  have = stat(path, &seen) == 0;
}

bool watch_saved() {
  struct stat now;
  if (stat(path, &now) != 0) return false;  // in the middle of a save by rename
  if (have && same(now, seen)) return false;
  seen = now;
  have = true;
  return true;
}

void watch_showtext(uint8_t *mem, hwpage *hw, const std::string &text) {
  uint8_t *page = mem + LIN_SCREEN;
  memset(page, 0, 1024);
  int row = 0, col = 0;
  for (char ch : text) {
    if (row >= CON_ROWS) break;
    // A newline right after a full line moves down one row, not two; any other character wraps and
    // is drawn below.
    if (ch == '\n' || col == CON_COLS) {
      row++;
      col = 0;
      if (ch == '\n') continue;
      if (row >= CON_ROWS) break;
    }
    drawcell(page, row, col++, uint8_t(ch));
  }
  mem[LIN_CURSOR] = 0;
  mem[LIN_CURSOR + 1] = uint8_t(row < CON_ROWS ? row : CON_ROWS - 1);
  panel_sample(mem, hw);
  panel_sample(mem, hw);
  panel_blend(mem, hw);
}
