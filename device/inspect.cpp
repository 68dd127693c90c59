// inspect.cpp: the image's part of the inspector's record, and the frames
// the device's tick counts for it.
#include "device/inspect.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "device/panel.h"
#include "hostio/base64.h"

// Fills a record from the device's memory and hardware page, writes a record as JSON, and keeps a
// history of picture changes. Each inspect_tick call shifts one bit into hw->frames, and
// inspect_fromimage later counts those bits as fps. The caller must set the program's part of the
// record before inspect_json, which reads both parts.
void inspect_fromimage(const uint8_t *mem, const hwpage *hw, inspectrec *r) {
  r->ms = hw->now / 1000000u;
  r->grey = hw->port[4] == 0x02 && hw->port[2] == 0xDB;
  r->start = hw->dispstart;
  uint32_t at = (PANEL_BASE + hw->dispstart) & (IMG_MEMSIZE - 1);
  uint32_t off = at - LIN_SCREEN;  // wraps to a large number below the pages
  // An offset of 2048 gives page 2; 2049 fails the remainder test and 6144 the range test, so both
  // give -1.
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
  // Column 1 is bit 6 and column 6 is bit 1; bits 7 and 0 are never read.
  return (r->keyrow[row] >> (7 - col)) & 1;
}

void inspect_tick(const uint8_t *mem, hwpage *hw) {
  const uint8_t *planes = mem + LIN_SCREEN;
  // The kept planes are rewritten only on a change, since otherwise they already equal the screen.
  // The 0x800 step skips the odd pages.
  bool changed = !panel_asbefore(mem, &hw->lastplanes[0][0]);
  if (changed)
    for (int k = 0; k < 3; k++)
      memcpy(hw->lastplanes[k], planes + 0x800 * k, sizeof hw->lastplanes[k]);
  // The newest tick is bit 0, and the oldest drops off the top, so the count needs no reset.
  hw->frames = hw->frames << 1 | (changed ? 1u : 0u);
}

namespace {

void number(std::string *out, const char *name, unsigned long long v) {
  // A 20-digit value and the punctuation leave 23 characters for the name; snprintf would cut a
  // longer one and break the JSON.
  char b[48];
  snprintf(b, sizeof b, "\"%s\": %llu", name, v);
  *out += b;
}

void bytes(std::string *out, const uint8_t *p, size_t n) {
  *out += '"';
  base64_append(out, p, n);
  *out += '"';
}

}  // namespace

std::string inspect_json(const inspectrec *r) {
  std::string o = "{";
  number(&o, "ms", r->ms);
  o += r->mode == INSPECT_BUFFERED ? ", \"mode\": \"buffered\"" : ", \"mode\": \"direct\"";
  o += r->grey ? ", \"grey\": true, " : ", \"grey\": false, ";
  number(&o, "start", r->start);
  o += ", ";
  if (r->startpage >= 0)
    number(&o, "startpage", unsigned(r->startpage));
  else
    o += "\"startpage\": null";
  o += ", ";
  number(&o, "contrast", r->contrast);
  if (r->known) {
    o += ", \"heap\": {";
    number(&o, "room", r->room);
    o += ", ";
    number(&o, "used", r->used);
    o += ", ";
    number(&o, "peak", r->peak);
    o += "}";
  } else {
    o += ", \"heap\": null";
  }
  o += ",\n \"slots\": [";
  for (int k = 0; k < INSPECT_SLOTS; k++) {
    if (k) o += ", ";
    const inspectslot &s = r->slot[k];
    if (r->known && s.bytes)
      bytes(&o, s.bytes, s.n);
    else
      o += "null";
  }
  o += "],\n \"keys\": [";
  // The first key down can be at any position, so the loop indexes can't decide where a comma
  // goes.
  bool first = true;
  for (int row = 0; row < INSPECT_ROWS; row++)
    for (int col = 1; col <= INSPECT_COLS; col++) {
      if (!inspect_keydown(r, row, col)) continue;
      char b[24];
      snprintf(b, sizeof b, "%s[%d, %d]", first ? "" : ", ", row, col);
      o += b;
      first = false;
    }
  o += "],\n \"pages\": [";
  for (int k = 0; k < INSPECT_PAGES; k++) {
    o += k ? ",\n  " : "\n  ";
    bytes(&o, r->page[k], INSPECT_PAGESIZE);
  }
  o += "],\n ";
  number(&o, "fps", r->fps);
  o += "}\n";
  return o;
}
