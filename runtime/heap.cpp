// heap.cpp: first fit over a fixed arena with a top pointer, found through
// a tree of the free blocks' sizes.
//
// A block is an 8-byte header and the payload, its size a multiple of 8,
// as it has always been, so blocks land where they always did. The
// bookkeeping, though, is kept beside the arena, indexed by the block's
// first 8-byte granule:
// - len: the size of each live block, in granules, and spare: how many of
//   its payload bytes were not asked for;
// - fit: a max-tree over the granules; a leaf holds the size of the free
//   block that starts there (0 elsewhere), each inner node the largest
//   below it, so the lowest-address free block of at least a size is one
//   walk from the root: the block a walk of an address-ordered free list
//   would stop at, found in 14 steps however many blocks are free;
// - tail: at the last granule of each free block, its first granule + 1,
//   so a freed block finds a free neighbour below it at once.
// A freed block merges with free neighbours at once, and a free block that
// reaches the top lowers the top instead: no free block ever ends at the
// top. Since the arena holds nothing of the heap's own, the sanitizer
// build poisons every byte of it but those asked for: the header of each
// block is a redzone before it, the bytes rounded up after each request
// and the next block's header a redzone after it, and free space is
// poisoned whole, without moving a single block.
#include "runtime/heap.h"

#include "runtime/host.h"

#include <algorithm>
#include <cstring>

#if PIXHEAP_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr uint32_t GRAIN = 8;  // block sizes and payload alignment
constexpr uint32_t HDR = 8;    // header bytes
constexpr uint32_t MINGR = 2;  // smallest block worth splitting off, in granules
constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t NG = HEAPSIZE / GRAIN;  // granules in the arena
constexpr uint32_t LEAVES = 16384;         // leaves of the tree: a power of two
static_assert(LEAVES >= NG && (LEAVES & (LEAVES - 1)) == 0);
static_assert(NG < 65536, "granule numbers and sizes fit 16 bits");

alignas(16) uint8_t arena[HEAPSIZE];
uint16_t fit[2 * LEAVES];  // fit[1] the root; leaf g at LEAVES + g
uint16_t len[NG];
uint8_t spare[NG];
uint16_t tail[NG];
uint32_t limit = HEAPSIZE;  // end of the usable arena, in bytes
uint32_t top = 0;           // first granule never handed out since the last lowering
uint32_t used = 0;          // bytes
uint32_t peak = 0;          // bytes

// Poisons / unpoisons n bytes of the arena from byte off (sanitizer build).
#if PIXHEAP_POISON
void hide(uint32_t off, uint32_t n) { ASAN_POISON_MEMORY_REGION(arena + off, n); }
void show(uint32_t off, uint32_t n) { ASAN_UNPOISON_MEMORY_REGION(arena + off, n); }
// Before any block is handed out, the whole arena is free space.
[[maybe_unused]] const bool hidden = (hide(0, HEAPSIZE), true);
#else
void hide(uint32_t, uint32_t) {}
void show(uint32_t, uint32_t) {}
#endif

uint32_t granule(void *p) { return (uint32_t(static_cast<uint8_t *>(p) - arena) - HDR) / GRAIN; }
void *payload(uint32_t g) { return arena + g * GRAIN + HDR; }
uint32_t capacity(uint32_t g) { return len[g] * GRAIN - HDR; }
uint32_t asked(uint32_t g) { return capacity(g) - spare[g]; }
uint32_t topgranules() { return limit / GRAIN; }

// Block size in granules for a request of n bytes; 0 when it cannot fit at all.
uint32_t blocksize(uint32_t n) {
  if (n == 0 || n > HEAPSIZE) return 0;
  return (n + HDR + GRAIN - 1) / GRAIN;
}

void raisetop(uint32_t t) {
  top = t;
  peak = std::max(peak, top * GRAIN);
}

// Size of the free block starting at granule g, 0 if none starts there.
uint32_t freeat(uint32_t g) { return fit[LEAVES + g]; }

void setleaf(uint32_t g, uint32_t v) {
  uint32_t i = LEAVES + g;
  fit[i] = uint16_t(v);
  for (i >>= 1; i != 0; i >>= 1) {
    uint16_t m = std::max(fit[2 * i], fit[2 * i + 1]);
    if (fit[i] == m) return;  // nothing above changes either
    fit[i] = m;
  }
}

// First granule of the lowest-address free block of at least sz granules,
// or NONE. Each step goes left when the left subtree holds a block that fits.
uint32_t lowest(uint32_t sz) {
  if (fit[1] < sz) return NONE;
  uint32_t i = 1;
  while (i < LEAVES) i = 2 * i + uint32_t(fit[2 * i] < sz);
  return i - LEAVES;
}

void addfree(uint32_t g, uint32_t sz) {
  setleaf(g, sz);
  tail[g + sz - 1] = uint16_t(g + 1);
}

void dropfree(uint32_t g, uint32_t sz) {
  setleaf(g, 0);
  tail[g + sz - 1] = 0;
}

// The free block at g of sz granules now has nsz granules.
void resizefree(uint32_t g, uint32_t sz, uint32_t nsz) {
  setleaf(g, nsz);
  tail[g + sz - 1] = 0;
  tail[g + nsz - 1] = uint16_t(g + 1);
}

// Makes the sz granules at g free, merging them with free neighbours, or
// gives them back to the top.
void release(uint32_t g, uint32_t sz) {
  uint32_t end = g + sz;
  if (end < top && freeat(end) != 0) {  // merge with the block after
    uint32_t n = freeat(end);
    dropfree(end, n);
    sz += n;
  }
  if (g > 0 && tail[g - 1] != 0) {  // merge with the block before
    uint32_t prev = tail[g - 1] - 1u;
    uint32_t n = g - prev;
    if (g + sz == top) {
      dropfree(prev, n);
      top = prev;
    } else {
      resizefree(prev, n, n + sz);
    }
    return;
  }
  if (g + sz == top)  // the block is the highest: lower the top
    top = g;
  else
    addfree(g, sz);
}

// Shrinks the live block at g to sz granules, freeing the tail if it is
// large enough to stand as a block.
void trim(uint32_t g, uint32_t sz) {
  uint32_t old = len[g];
  if (old - sz < MINGR) return;
  len[g] = uint16_t(sz);
  used -= (old - sz) * GRAIN;
  release(g + sz, old - sz);
}

// A block of sz granules: the front of the lowest free block that holds it
// stays free and its tail is handed out, else the block comes off the top.
uint32_t take(uint32_t sz) {
  uint32_t g = lowest(sz);
  if (g != NONE) {
    uint32_t have = freeat(g);
    if (have - sz >= MINGR) {
      resizefree(g, have, have - sz);
      g += have - sz;
    } else {
      dropfree(g, have);
      sz = have;
    }
  } else {
    if (topgranules() - top < sz) return NONE;
    g = top;
    raisetop(top + sz);
  }
  len[g] = uint16_t(sz);
  used += sz * GRAIN;
  return g;
}

// The live block at g now serves a request of n bytes: only those are
// addressable.
void *handout(uint32_t g, uint32_t n) {
  spare[g] = uint8_t(capacity(g) - n);
  show(g * GRAIN + HDR, n);
  return payload(g);
}

}  // namespace

void *heapalloc(uint32_t n) {
  uint32_t sz = blocksize(n);
  if (sz == 0) return nullptr;
  uint32_t g = take(sz);
  return g == NONE ? nullptr : handout(g, n);
}

void heapfree(void *p) {
  if (p == nullptr) return;
  uint32_t g = granule(p);
  uint32_t sz = len[g];
  used -= sz * GRAIN;
  hide(g * GRAIN, sz * GRAIN);
  release(g, sz);
}

void *heaprealloc(void *p, uint32_t n) {
  if (p == nullptr) return heapalloc(n);
  if (n == 0) {
    heapfree(p);
    return nullptr;
  }
  uint32_t sz = blocksize(n);
  if (sz == 0) return nullptr;
  uint32_t g = granule(p);
  uint32_t old = len[g];
  if (sz <= old) {  // shrinking never moves
    hide(g * GRAIN, old * GRAIN);
    trim(g, sz);
    return handout(g, n);
  }
  uint32_t end = g + old;
  if (end == top && topgranules() - top >= sz - old) {  // grow into the top
    raisetop(g + sz);
    len[g] = uint16_t(sz);
    used += (sz - old) * GRAIN;
    return handout(g, n);
  }
  if (end < top && freeat(end) != 0 && old + freeat(end) >= sz) {  // absorb the free block after
    uint32_t f = freeat(end);
    dropfree(end, f);
    len[g] = uint16_t(old + f);
    used += f * GRAIN;
    trim(g, sz);
    return handout(g, n);
  }
  void *q = heapalloc(n);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, asked(g));
  heapfree(p);
  return q;
}

void *heaplua(void *, void *ptr, size_t, size_t nsize) {
  if (nsize == 0) {
    heapfree(ptr);
    return nullptr;
  }
  if (nsize > HEAPSIZE) return nullptr;
  return heaprealloc(ptr, uint32_t(nsize));
}

uint32_t heaproom() { return limit - top * GRAIN; }

uint32_t devroom() {
  uint64_t d = uint64_t(heaproom()) * DEVROOM / HEAPSIZE;
  return d < 65535u ? uint32_t(d) : 65535u;
}

uint32_t heaptop() { return top * GRAIN; }
uint32_t heappeak() { return peak; }
uint32_t heapused() { return used; }
const uint8_t *heaparena() { return arena; }

void heapreset(uint32_t lim) {
  limit = lim < HEAPSIZE ? lim : HEAPSIZE;
  if (fit[1] != 0) {  // free blocks are left: forget them (else both are all zero)
    std::memset(fit, 0, sizeof fit);
    std::memset(tail, 0, sizeof tail);
  }
  top = 0;
  peak = 0;
  used = 0;
  hide(0, HEAPSIZE);
}
