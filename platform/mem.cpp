// mem.cpp: block moves, fills and host views of device memory.
#include <cstring>

#include "platform/internal.h"
#include "platform/wide.h"

using namespace pixplat;

namespace {

void charge(uint32_t n) { step(COST_BLOCK + COST_BYTE * n); }

// Whether [a, a + n) meets [b, b + m) (none of them past 1 MiB + 1 MiB).
bool meets(uint32_t a, uint32_t n, uint32_t b, uint32_t m) { return a < b + m && b < a + n; }

}  // namespace

static_assert(LIN_SCREEN == 0x1A200u, "markbyte (dos.h) knows where the screen planes are");

uint8_t pixplat::drawn = 0;

void pixplat::markrange(uint32_t lin, uint32_t n) {
  lin &= 0xFFFFFu;
  for (uint32_t k = 0; k < 3; k++) {
    uint32_t plane = LIN_SCREEN + 0x800u * k;
    // A range past the top meets the plane there or, wrapped, 1 MiB below.
    if (meets(lin, n, plane, 1024) || meets(lin, n, plane + IMG_MEMSIZE, 1024)) drawn = 1;
  }
}

#ifdef __EMSCRIPTEN__
// The web build has no double mapping: the memory's second copy above the
// first is brought up to date before a view that runs past the top is
// read, and a fill that ran past the top is put back at the bottom.
static void wrapread(uint32_t lin, uint32_t n) {
  if (lin + n > IMG_MEMSIZE) memcpy(mem + IMG_MEMSIZE, mem, lin + n - IMG_MEMSIZE);
}
static void wrapwritten(uint32_t lin, uint32_t n) {
  if (lin + n > IMG_MEMSIZE) memcpy(mem, mem + IMG_MEMSIZE, lin + n - IMG_MEMSIZE);
}
#else
static void wrapread(uint32_t, uint32_t) {}
static void wrapwritten(uint32_t, uint32_t) {}
#endif

void movedata(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint32_t n) {
  if (n > IMG_MEMSIZE) n = IMG_MEMSIZE;
  charge(n);
  uint32_t s = FP_LIN(sseg, soff), d = FP_LIN(dseg, doff);
  bool wraps = s + n > IMG_MEMSIZE || d + n > IMG_MEMSIZE;
  if (!wraps) {
    if (s + n <= d || d + n <= s)
      widecopy(mem + d, mem + s, n);
    else
      memmove(mem + d, mem + s, n);
    markrange(d, n);
    return;
  }
  // A range that runs past the top meets the other through address 0,
  // where the two views differ: copy byte by byte in the safe direction.
  uint32_t dist = (d - s) & 0xFFFFFu;  // how far above the source the destination lies
  if (dist != 0 && dist < n) {
    for (uint32_t i = n; i-- > 0;) mem[(d + i) & 0xFFFFFu] = mem[(s + i) & 0xFFFFFu];
  } else {
    for (uint32_t i = 0; i < n; i++) mem[(d + i) & 0xFFFFFu] = mem[(s + i) & 0xFFFFFu];
  }
  markrange(d, n);
}

void fillword(uint16_t seg, uint16_t off, uint32_t n, uint16_t w) {
  if (n > IMG_MEMSIZE) n = IMG_MEMSIZE;
  charge(n);
  uint8_t *p = mem + FP_LIN(seg, off);  // the double mapping carries a run past the top
  uint8_t lo = uint8_t(w), hi = uint8_t(w >> 8);
  if (lo == hi)
    memset(p, lo, n);
  else
    for (uint32_t i = 0; i < n; i++) p[i] = (i & 1) ? hi : lo;
  wrapwritten(FP_LIN(seg, off), n);
  markrange(FP_LIN(seg, off), n);
}

uint8_t *farmem(uint32_t lin, uint32_t n) {
  if (n > IMG_MEMSIZE) n = IMG_MEMSIZE;
  charge(n);
  wrapread(lin & 0xFFFFFu, n);
  markrange(lin, n);  // the view may be written
  return mem + (lin & 0xFFFFFu);
}

static_assert(IMG_MEMSIZE == 1u << 20, "indevmem (dos.h) takes the two mappings as 2 MiB");
