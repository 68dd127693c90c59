// heap.cpp: first fit over a fixed arena with a top pointer, found through
// a bitmap of the free blocks and bounds of their sizes.
//
// A block is an 8-byte header and the payload, its size a multiple of 8,
// as it has always been, so blocks land where they always did. The
// bookkeeping, though, is kept beside the arena, indexed by the block's
// first 8-byte granule:
// - len: the size of each live block, in granules, and spare: how many of
//   its payload bytes were not asked for;
// - fit: the size of the free block that starts at each granule, 0
//   elsewhere; starts: a bit for each granule where a free block starts,
//   64 granules to a word;
// - wordmax, groupmax: for each word, at least the largest free block that
//   starts in it, and for each group of 16 words, at least the largest of
//   their bounds. The lowest free block of at least a size is then in the
//   first group whose bound holds it, in the first of its words whose
//   bound does, the first block there that is large enough: two compares
//   of 16 bounds at once and a walk of at most 32 starts, however many
//   blocks are free. A bound found too high on the way is lowered to the
//   truth, so a block that shrinks or goes costs a store, and each bound
//   it leaves too high costs one look, by the next search that passes;
// - ends: at the granule just past each free block, its first granule + 1,
//   so a freed block finds a free neighbour below it at once.
// The block found is the one a walk of an address-ordered free list would
// stop at. A freed block merges with free neighbours at once, and a free
// block that reaches the top lowers the top instead: no free block ever
// ends at the top. Since the arena holds nothing of the heap's own, the
// sanitizer build poisons every byte of it but those asked for: the header
// of each block is a redzone before it, the bytes rounded up after each
// request and the next block's header a redzone after it, and free space
// is poisoned whole, without moving a single block.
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

#define INLINE [[gnu::always_inline]] inline

namespace {

constexpr uint32_t GRAIN = 8;  // block sizes and payload alignment
constexpr uint32_t HDR = 8;    // header bytes
constexpr uint32_t MINGR = 2;  // smallest block worth splitting off, in granules
constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t NG = HEAPSIZE / GRAIN;  // granules in the arena
static_assert(NG < 32768, "granule numbers and sizes fit 15 bits");
constexpr uint32_t WORDS = NG / 64;      // words of 64 granules
constexpr uint32_t GROUPS = WORDS / 16;  // groups of 16 words
static_assert(NG % 64 == 0 && WORDS % 16 == 0 && GROUPS <= 16, "whole words, whole groups");

alignas(16) uint8_t arena[HEAPSIZE];
// The bookkeeping, in one record so that one base address reaches all of it.
struct bookkeeping {
  uint64_t starts[WORDS + 1];  // starts[WORDS] stays 0 as well
  alignas(16) uint16_t wordmax[WORDS];
  alignas(16) uint16_t groupmax[16];  // entries from GROUPS on stay 0
  uint16_t fit[NG + 1];               // fit[NG] stays 0: nothing starts past the arena's end
  uint16_t ends[NG + 1];  // ends[e]: first granule + 1 of the free block ending before e
  uint16_t len[NG];
  uint8_t spare[NG];
};
bookkeeping B;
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
uint32_t capacity(uint32_t g) { return B.len[g] * GRAIN - HDR; }
uint32_t asked(uint32_t g) { return capacity(g) - B.spare[g]; }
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

// Size of the free block starting at granule g (at most the arena's end),
// 0 if none starts there.
uint32_t freeat(uint32_t g) { return B.fit[g]; }

// Mask of the 16 bounds at p of at least sz (bit i for entry i); the
// largest of them.
#if defined(__SSE2__)
uint32_t holding(const uint16_t *p, uint32_t sz) {
  __m128i least = _mm_set1_epi16(int16_t(sz - 1));  // sizes stay below 32768
  __m128i lo = _mm_cmpgt_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(p)), least);
  __m128i hi = _mm_cmpgt_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(p + 8)), least);
  return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
}
uint16_t largest(const uint16_t *p) {
  __m128i g = _mm_max_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(p)),
                            _mm_load_si128(reinterpret_cast<const __m128i *>(p + 8)));
  g = _mm_max_epi16(g, _mm_shuffle_epi32(g, 0x4E));
  g = _mm_max_epi16(g, _mm_shuffle_epi32(g, 0xB1));
  g = _mm_max_epi16(g, _mm_shufflelo_epi16(g, 0xB1));
  return uint16_t(_mm_cvtsi128_si32(g));
}
#else
uint32_t holding(const uint16_t *p, uint32_t sz) {
  uint32_t m = 0;
  for (uint32_t k = 0; k < 16; k++)
    if (p[k] >= sz) m |= 1u << k;
  return m;
}
uint16_t largest(const uint16_t *p) {
  uint32_t m = 0;
  for (uint32_t k = 0; k < 16; k++) m = std::max<uint32_t>(m, p[k]);
  return uint16_t(m);
}
#endif

// The first free block of at least sz granules in word w, whose bound
// claims one; NONE when there is none, after lowering the bound to the
// largest there.
uint32_t inword(uint32_t w, uint32_t sz) {
  uint32_t most = 0;
  for (uint64_t b = B.starts[w]; b != 0; b &= b - 1) {
    uint32_t g = w * 64 + uint32_t(__builtin_ctzll(b));
    if (B.fit[g] >= sz) return g;
    most = std::max<uint32_t>(most, B.fit[g]);
  }
  B.wordmax[w] = uint16_t(most);
  return NONE;
}

// The lowest free block of at least sz granules: the first group whose
// bound holds it, the first of its words whose bound does and that has
// one. A bound found too high is lowered on the way.
[[gnu::noinline]] uint32_t search(uint32_t sz) {
  for (uint32_t gm = holding(B.groupmax, sz); gm != 0; gm &= gm - 1) {
    uint32_t j = uint32_t(__builtin_ctz(gm));
    for (uint32_t wm = holding(B.wordmax + j * 16, sz); wm != 0; wm &= wm - 1)
      if (uint32_t g = inword(j * 16 + uint32_t(__builtin_ctz(wm)), sz); g != NONE) return g;
    B.groupmax[j] = largest(B.wordmax + j * 16);
  }
  return NONE;
}

// The same, in line where the first group and word that claim a fit have
// one, as they mostly do; else the search above.
INLINE uint32_t lowest(uint32_t sz) {
  uint32_t gm = holding(B.groupmax, sz);
  if (gm == 0) return NONE;
  uint32_t j = uint32_t(__builtin_ctz(gm));
  uint32_t wm = holding(B.wordmax + j * 16, sz);
  if (__builtin_expect(wm != 0, 1)) {
    uint32_t w = j * 16 + uint32_t(__builtin_ctz(wm));
    for (uint64_t b = B.starts[w]; b != 0; b &= b - 1)
      if (uint32_t g = w * 64 + uint32_t(__builtin_ctzll(b)); B.fit[g] >= sz) return g;
  }
  return search(sz);
}

// A free block of sz granules starts at g: the bounds of its word and
// group hold it.
INLINE void bound(uint32_t g, uint32_t sz) {
  uint16_t &w = B.wordmax[g / 64], &j = B.groupmax[g / 64 / 16];
  w = uint16_t(std::max<uint32_t>(w, sz));
  j = uint16_t(std::max<uint32_t>(j, sz));
}

INLINE void dropfree(uint32_t g, uint32_t sz) {
  B.fit[g] = 0;
  B.ends[g + sz] = 0;
  B.starts[g / 64] &= ~(uint64_t(1) << (g % 64));
}

// Makes the sz granules at g free, merging them with free neighbours, or
// gives them back to the top: the free run from the start of a free block
// just below (else g) to the end of a free block just after (else g + sz)
// becomes one block. A free block never ends at the top, so only a run
// with no free block after it can reach the top. The stores that clear
// the old blocks' marks are made whether or not there was such a block
// (they then store what is there already): fewer branches to guess.
INLINE void release(uint32_t g, uint32_t sz) {
  uint32_t end = g + sz, hi = end + freeat(end), p = B.ends[g];
  uint32_t lo = p != 0 ? p - 1u : g;
  B.ends[g] = 0;
  if (hi == top) {
    if (p != 0) dropfree(lo, g - lo);
    top = lo;
    return;
  }
  B.fit[end] = 0;
  B.starts[end / 64] &= ~(uint64_t(1) << (end % 64));
  B.fit[lo] = uint16_t(hi - lo);
  B.ends[hi] = uint16_t(lo + 1);
  B.starts[lo / 64] |= uint64_t(1) << (lo % 64);
  bound(lo, hi - lo);
}

// Shrinks the live block at g to sz granules, freeing the tail if it is
// large enough to stand as a block.
void trim(uint32_t g, uint32_t sz) {
  uint32_t old = B.len[g];
  if (old - sz < MINGR) return;
  B.len[g] = uint16_t(sz);
  used -= (old - sz) * GRAIN;
  release(g + sz, old - sz);
}

// A block of sz granules: the front of the lowest free block that holds it
// stays free and its tail is handed out, else the block comes off the top.
INLINE uint32_t take(uint32_t sz) {
  uint32_t g = lowest(sz);
  if (g != NONE) {
    uint32_t have = freeat(g);
    if (have - sz >= MINGR) {  // the front stays free, smaller
      B.fit[g] = uint16_t(have - sz);
      B.ends[g + have] = 0;
      B.ends[g + have - sz] = uint16_t(g + 1);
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
  B.len[g] = uint16_t(sz);
  used += sz * GRAIN;
  return g;
}

// The live block at g now serves a request of n bytes: only those are
// addressable.
void *handout(uint32_t g, uint32_t n) {
  B.spare[g] = uint8_t(capacity(g) - n);
  show(g * GRAIN + HDR, n);
  return payload(g);
}

// heapalloc and heapfree; the Lua allocator reaches them without passing
// through heaprealloc, as most of its calls make a block or free one.
INLINE void *alloc(uint32_t n) {
  uint32_t sz = blocksize(n);
  if (sz == 0) return nullptr;
  uint32_t g = take(sz);
  return g == NONE ? nullptr : handout(g, n);
}

[[gnu::noinline]] void *dealloc(void *p) {
  if (p == nullptr) return nullptr;
  uint32_t g = granule(p);
  uint32_t sz = B.len[g];
  used -= sz * GRAIN;
  hide(g * GRAIN, sz * GRAIN);
  release(g, sz);
  return nullptr;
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
  uint32_t old = B.len[g];
  if (sz <= old) {  // shrinking never moves
    hide(g * GRAIN, old * GRAIN);
    trim(g, sz);
    return handout(g, n);
  }
  uint32_t end = g + old;
  if (end == top && topgranules() - top >= sz - old) {  // grow into the top
    raisetop(g + sz);
    B.len[g] = uint16_t(sz);
    used += (sz - old) * GRAIN;
    return handout(g, n);
  }
  if (freeat(end) != 0 && old + freeat(end) >= sz) {  // absorb the free block after
    uint32_t f = freeat(end);
    dropfree(end, f);
    B.len[g] = uint16_t(old + f);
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

namespace {

[[gnu::noinline, gnu::cold]] void *failed(size_t nsize) {
  if (heapfailed) heapfailed(nsize);
  return nullptr;
}

// A resize, or a request too large for the arena.
[[gnu::noinline]] void *resize(void *ptr, size_t nsize) {
  void *p = nsize > HEAPSIZE ? nullptr : heaprealloc(ptr, uint32_t(nsize));
  return p != nullptr ? p : failed(nsize);
}

// A new block for Lua: alloc, calling heapfailed when it fails.
[[gnu::noinline]] void *make(uint32_t n) {
  void *p = alloc(n);
  return __builtin_expect(p != nullptr, 1) ? p : failed(n);
}

}  // namespace

void *heaplua(void *, void *ptr, size_t, size_t nsize) {
  if (nsize == 0) return dealloc(ptr);
  if (ptr != nullptr || nsize > HEAPSIZE) return resize(ptr, nsize);
  return make(uint32_t(nsize));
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
  if (largest(B.groupmax) != 0) {  // free blocks may be left: forget them
    std::memset(B.fit, 0, sizeof B.fit);
    std::memset(B.ends, 0, sizeof B.ends);
    std::memset(B.starts, 0, sizeof B.starts);
    std::memset(B.wordmax, 0, sizeof B.wordmax);
    std::memset(B.groupmax, 0, sizeof B.groupmax);
  }
  top = 0;
  peak = 0;
  used = 0;
  hide(0, HEAPSIZE);
}
