// heap.cpp: first fit over a fixed arena with a top pointer, found through
// a tree of the free blocks' sizes.
//
// A block is an 8-byte header and the payload, its size a multiple of 8,
// as it has always been, so blocks land where they always did. The
// bookkeeping, though, is kept beside the arena, indexed by the block's
// first 8-byte granule:
// - len: the size of each live block, in granules, and spare: how many of
//   its payload bytes were not asked for;
// - fit: a max-tree over the granules, 8 children a node; a leaf holds
//   the size of the free block that starts there (0 elsewhere), each inner
//   node at least the largest below it, so the lowest-address free block
//   of at least a size is one walk from the root: the block a walk of an
//   address-ordered free list would stop at, found in 5 steps of 8 sizes
//   compared at once, however many blocks are free. Above the leaves'
//   own level and the one over it, a node is lowered only when a walk
//   finds it too high, so a block that shrinks (its tail handed out)
//   costs two stores, and the cost of lowering is paid once, by the next
//   walk that passes (amortised O(log n) for every call);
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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t GRAIN = 8;  // block sizes and payload alignment
constexpr uint32_t HDR = 8;    // header bytes
constexpr uint32_t MINGR = 2;  // smallest block worth splitting off, in granules
constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t NG = HEAPSIZE / GRAIN;  // granules in the arena
static_assert(NG < 32768, "granule numbers and sizes fit 15 bits");

// The tree: each level holds, for every group of 8 entries of the level
// below, their largest; level 0 is the leaves, one per granule, and the
// last level is a single group. Level k starts at fit[level(k)].
constexpr uint32_t FAN = 8;
constexpr uint32_t LEVELS = 5;
constexpr uint32_t width(uint32_t k) {  // entries of level k, whole groups
  uint32_t n = NG;
  for (uint32_t i = 0; i < k; i++) n = (n + FAN - 1) / FAN;
  return (n + FAN - 1) / FAN * FAN;
}
constexpr uint32_t level(uint32_t k) {
  uint32_t at = 0;
  for (uint32_t i = 0; i < k; i++) at += width(i);
  return at;
}
static_assert(width(LEVELS - 1) == FAN, "the top level is one group");
constexpr uint32_t LEVELAT[LEVELS] = {level(0), level(1), level(2), level(3), level(4)};

alignas(16) uint8_t arena[HEAPSIZE];
alignas(16) uint16_t fit[level(LEVELS)];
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
uint32_t freeat(uint32_t g) { return fit[g]; }

// Largest of the 8 entries at p, as if entry i held v (the caller stores
// v afterwards: a wide load just after a narrow store to the same place
// would wait for the store); mask of those of at least sz (bit i for
// entry i).
#if defined(__SSE2__)
// LANE[i]: all ones in entry i of a group, zeros elsewhere; LANE[FAN]: none.
alignas(16) const uint16_t LANE[FAN + 1][FAN] = {{0xFFFF},
                                                 {0, 0xFFFF},
                                                 {0, 0, 0xFFFF},
                                                 {0, 0, 0, 0xFFFF},
                                                 {0, 0, 0, 0, 0xFFFF},
                                                 {0, 0, 0, 0, 0, 0xFFFF},
                                                 {0, 0, 0, 0, 0, 0, 0xFFFF},
                                                 {0, 0, 0, 0, 0, 0, 0, 0xFFFF},
                                                 {0}};
uint16_t groupmax(const uint16_t *p, uint32_t i, uint32_t v) {
  __m128i g = _mm_load_si128(reinterpret_cast<const __m128i *>(p));
  g = _mm_andnot_si128(_mm_load_si128(reinterpret_cast<const __m128i *>(LANE[i])), g);
  g = _mm_max_epi16(g, _mm_shuffle_epi32(g, 0x4E));  // sizes stay below 32768
  g = _mm_max_epi16(g, _mm_shuffle_epi32(g, 0xB1));
  g = _mm_max_epi16(g, _mm_shufflelo_epi16(g, 0xB1));
  return uint16_t(std::max<uint32_t>(v, uint32_t(_mm_cvtsi128_si32(g)) & 0xFFFFu));
}
uint32_t groupfits(const uint16_t *p, uint32_t sz) {
  __m128i g = _mm_load_si128(reinterpret_cast<const __m128i *>(p));
  __m128i ge = _mm_cmpgt_epi16(g, _mm_set1_epi16(int16_t(sz - 1)));
  return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(ge, _mm_setzero_si128())));
}
#else
uint16_t groupmax(const uint16_t *p, uint32_t i, uint32_t v) {
  uint32_t m = v;
  for (uint32_t k = 0; k < FAN; k++)
    if (k != i) m = std::max<uint32_t>(m, p[k]);
  return uint16_t(m);
}
uint32_t groupfits(const uint16_t *p, uint32_t sz) {
  uint32_t m = 0;
  for (uint32_t k = 0; k < FAN; k++)
    if (p[k] >= sz) m |= 1u << k;
  return m;
}
#endif

// The leaves and the level above them are exact; a node higher up holds
// at least the largest entry of its group, and may hold more: a leaf that
// shrinks or empties brings its group's node down, but leaves the nodes
// above as they are, so handing out the tail of a block costs two stores.
// A leaf that grows is carried up as far as a node is below it. The
// search mends what it finds too high on its way.
void setleaf(uint32_t g, uint32_t v) {
  uint32_t was = fit[g];
  uint16_t &parent = fit[LEVELAT[1] + g / FAN];
  if (v < was) {
    if (was == parent) parent = groupmax(fit + g / FAN * FAN, g % FAN, v);
    fit[g] = uint16_t(v);
    return;
  }
  fit[g] = uint16_t(v);
  uint32_t i = g;
  for (uint32_t k = 1; k < LEVELS; k++) {
    i /= FAN;
    uint16_t &e = fit[LEVELAT[k] + i];
    if (e >= v) return;
    e = uint16_t(v);
  }
}

// First granule of the lowest-address free block of at least sz granules
// under entry i of level K, whose value is at least sz; NONE when its
// group holds none, after lowering entry i to the true largest of its
// group. Each level tries, in address order, the entries that claim a fit;
// an entry found too high is lowered, so it misleads no later search: a
// shrink costs at most one such visit a level, paid once.
template <uint32_t K>
uint32_t search(uint32_t i, uint32_t sz) {
  const uint16_t *group = fit + level(K - 1) + i * FAN;
  for (uint32_t m = groupfits(group, sz); m != 0; m &= m - 1) {
    uint32_t c = i * FAN + uint32_t(__builtin_ctz(m));
    if constexpr (K == 1)
      return c;
    else if (uint32_t r = search<K - 1>(c, sz); r != NONE)
      return r;
  }
  fit[level(K) + i] = groupmax(group, FAN, 0);
  return NONE;
}

uint32_t lowest(uint32_t sz) {
  for (uint32_t m = groupfits(fit + level(LEVELS - 1), sz); m != 0; m &= m - 1)
    if (uint32_t r = search<LEVELS - 1>(uint32_t(__builtin_ctz(m)), sz); r != NONE) return r;
  return NONE;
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

// heapalloc and heapfree, in line in the Lua allocator too: most of its
// calls make a block or free one, and the calls from one entry point to
// the next were a share of their cost worth saving.
[[gnu::always_inline]] inline void *alloc(uint32_t n) {
  uint32_t sz = blocksize(n);
  if (sz == 0) return nullptr;
  uint32_t g = take(sz);
  return g == NONE ? nullptr : handout(g, n);
}

[[gnu::always_inline]] inline void dealloc(void *p) {
  if (p == nullptr) return;
  uint32_t g = granule(p);
  uint32_t sz = len[g];
  used -= sz * GRAIN;
  hide(g * GRAIN, sz * GRAIN);
  release(g, sz);
}

}  // namespace

void *heapalloc(uint32_t n) { return alloc(n); }

void heapfree(void *p) { dealloc(p); }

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

void (*heapfailed)(size_t nsize) = nullptr;

void *heaplua(void *, void *ptr, size_t, size_t nsize) {
  if (nsize == 0) {
    dealloc(ptr);
    return nullptr;
  }
  void *p = nsize > HEAPSIZE ? nullptr
            : ptr == nullptr ? alloc(uint32_t(nsize))
                             : heaprealloc(ptr, uint32_t(nsize));
  if (!p && heapfailed) heapfailed(nsize);
  return p;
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
  if (groupfits(fit + level(LEVELS - 1), 1) != 0) {  // free blocks may be left: forget them
    std::memset(fit, 0, sizeof fit);
    std::memset(tail, 0, sizeof tail);
  }
  top = 0;
  peak = 0;
  used = 0;
  hide(0, HEAPSIZE);
}
