// direntry.cpp: the walk over an area's entries, checking each entry's trailer.
#include "launcher/direntry.h"

#include "platform/dos.h"

namespace {

uint8_t rdb(uint32_t lin) { return peekb(uint16_t(lin >> 4), uint16_t(lin & 15)); }
uint16_t rdw(uint32_t lin) { return peek(uint16_t(lin >> 4), uint16_t(lin & 15)); }

// The walk has ended: every further step repeats the answer.
int ended(entrywalk *w, int how) {
  w->next = UINT32_MAX;
  return how;
}

}  // namespace

void entrywalk_begin(entrywalk *w, uint8_t area, uint32_t start, uint32_t bound) {
  w->area = area;
  w->bound = bound;
  w->next = start;
  w->at = start;
  w->size = 0;
  w->damage = nullptr;
}

int entrywalk_step(entrywalk *w) {
  if (w->next == UINT32_MAX) return w->damage != nullptr ? WALK_STOP : WALK_END;
  uint32_t p = w->next;
  w->at = p;
  w->size = 0;
  w->damage = nullptr;
  // No sound entry starts within ENTRY_MINSIZE bytes of the bound, so the
  // walk stops there without looking (and never reads past the bound).
  if (p + ENTRY_MINSIZE > w->bound || rdb(p + ENTRY_AREAAT) != w->area) return ended(w, WALK_END);
  uint16_t size = rdw(p);
  w->size = size;
  if (size < ENTRY_MINSIZE) {
    w->damage = "its size is below 14 bytes";
    return ended(w, WALK_STOP);
  }
  if (p + size > w->bound) {
    w->damage = "it runs past the end of the directory";
    return ended(w, WALK_STOP);
  }
  uint32_t trailer = p + size - ENTRY_TRAILERLEN;
  if (rdb(trailer) != 0 || rdw(trailer + 1) != size)
    w->damage = "its trailer does not repeat its size";
  w->next = p + size;
  return WALK_ENTRY;
}

void entry_name(uint32_t lin, char out[ENTRY_NAMELEN + 1]) {
  for (uint32_t i = 0; i < ENTRY_NAMELEN; i++) out[i] = char(rdb(lin + ENTRY_NAMEAT + i));
  out[ENTRY_NAMELEN] = 0;
}
