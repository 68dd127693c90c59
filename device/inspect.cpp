// inspect.cpp: the image's part of the inspector's record, and the frames
// the device's tick counts for it.
#include "device/inspect.h"

#include <bit>
#include <cstring>

void inspect_fromimage(const uint8_t *mem, const hwpage *hw, inspectrec *r) {
  r->ms = hw->now / 1000000u;
  r->grey = hw->port[4] == 0x02 && hw->port[2] == 0xDB;
  r->start = hw->dispstart;
  uint32_t at = (PANEL_BASE + hw->dispstart) & (IMG_MEMSIZE - 1);
  uint32_t off = at - LIN_SCREEN;  // wraps to a large number below the pages
  r->startpage = off % INSPECT_PAGESIZE == 0 && off / INSPECT_PAGESIZE < uint32_t(INSPECT_PAGES)
                     ? int8_t(off / INSPECT_PAGESIZE)
                     : int8_t(-1);
  r->contrast = mem[LIN_CONTRAST];
  memcpy(r->keyrow, hw->keyrow, sizeof r->keyrow);
  for (int k = 0; k < INSPECT_PAGES; k++) r->page[k] = mem + LIN_SCREEN + INSPECT_PAGESIZE * k;
  r->fps = uint32_t(std::popcount(hw->frames));
}

bool inspect_keydown(const inspectrec *r, int row, int col) {
  if (row < 0 || row >= INSPECT_ROWS || col < 1 || col > INSPECT_COLS) return false;
  return (r->keyrow[row] >> (7 - col)) & 1;
}

void inspect_tick(const uint8_t *mem, hwpage *hw) {
  const uint8_t *planes = mem + LIN_SCREEN;
  bool changed = false;
  for (int k = 0; k < 3 && !changed; k++)
    changed = memcmp(planes + 0x800 * k, hw->lastplanes[k], sizeof hw->lastplanes[k]) != 0;
  if (changed)
    for (int k = 0; k < 3; k++)
      memcpy(hw->lastplanes[k], planes + 0x800 * k, sizeof hw->lastplanes[k]);
  hw->frames = hw->frames << 1 | (changed ? 1u : 0u);
}
