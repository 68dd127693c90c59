// heap.cpp: first fit over a fixed arena with a top pointer, found through
// bitmaps of the free blocks by size class and a tree of their sizes.
//
// A block is an 8-byte header and the payload, its size a multiple of 8,
// as it has always been, so blocks land where they always did. The
// bookkeeping, though, is kept beside the arena, indexed by the block's
// first 8-byte granule:
// - len: the size of each live block, in granules, and spare: how many of
//   its payload bytes were not asked for;
// - starts, wordsof, ingroup: the free blocks by class, one class for each
//   size below BIG granules and one for all larger sizes. starts[w][c]
//   marks the blocks of class c that start among the 64 granules of word
//   w; bit i of wordsof[j][c] says that word 16j + i of group j has one,
//   and bit c of group j's 16-bit mask in ingroup that one of its words
//   has. The classes that hold a request below BIG granules are a mask, so
//   the lowest free block that fits is in the first group whose mask meets
//   it (4 groups compared at once), in the first of its words marked for
//   one of those classes, at the lowest bit of those classes' starts
//   there: a few scans and bit counts, however many blocks are free;
// - fit: for larger requests, a max-tree over the granules, 8 children a
//   node; a leaf holds the size of the free block that starts there (0
//   elsewhere), each inner node at least the largest size of BIG granules
//   or more below it, so the lowest free block of a large size is one
//   walk from the root, in 5 steps of 8 sizes compared at once. A node is
//   lowered only when a walk finds it too high, so a shrink is a store,
//   and the cost of lowering is paid once, by the next walk that passes;
//   a small size never reaches the inner nodes at all;
// - tail: at the last granule of each free block, its first granule + 1,
//   so a freed block finds a free neighbour below it at once.
// Either way the block found is the one a walk of an address-ordered free
// list would stop at. A freed block merges with free neighbours at once,
// and a free block that reaches the top lowers the top instead: no free
// block ever ends at the top. Since the arena holds nothing of the heap's
// own, the sanitizer build poisons every byte of it but those asked for:
// the header of each block is a redzone before it, the bytes rounded up
// after each request and the next block's header a redzone after it, and
// free space is poisoned whole, without moving a single block.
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

// The tree: each level holds, for every group of 8 entries of the level
// below, their largest; level 0 is the leaves, one per granule and a
// group more that stays 0 (the leaf after a block that ends the arena),
// and the last level is a single group. Level k starts at fit[level(k)].
constexpr uint32_t FAN = 8;
constexpr uint32_t LEVELS = 5;
constexpr uint32_t width(uint32_t k) {  // entries of level k, whole groups
  uint32_t n = NG;
  for (uint32_t i = 0; i < k; i++) n = (n + FAN - 1) / FAN;
  return (n + FAN - 1) / FAN * FAN + (k == 0 ? FAN : 0);
}
constexpr uint32_t level(uint32_t k) {
  uint32_t at = 0;
  for (uint32_t i = 0; i < k; i++) at += width(i);
  return at;
}
static_assert(width(LEVELS - 1) == FAN, "the top level is one group");
constexpr uint32_t LEVELAT[LEVELS] = {level(0), level(1), level(2), level(3), level(4)};

// The classes: a size s below BIG granules is class s (a block has 2
// granules at least), every larger size class LARGE. Masks of classes are
// 16 bits, 4 to a 64-bit lane word.
constexpr uint32_t BIG = 16;
constexpr uint32_t LARGE = 1;
constexpr uint32_t WORDS = NG / 64;      // words of 64 granules
constexpr uint32_t GROUPS = WORDS / 16;  // groups of 16 words
static_assert(WORDS % 64 == 0, "words make whole groups and groups whole lane words");
constexpr uint64_t LANES = 0x0001000100010001u;  // 1 in each of 4 lanes
constexpr uint32_t classof(uint32_t s) { return s < BIG ? s : LARGE; }
// The classes of the sizes that hold a request of sz < BIG granules.
constexpr uint32_t holding(uint32_t sz) { return ((0xFFFFu << sz) & 0xFFFFu) | 1u << LARGE; }

alignas(16) uint8_t arena[HEAPSIZE];
alignas(16) uint16_t fit[level(LEVELS)];
alignas(64) uint64_t starts[WORDS][BIG];
uint16_t wordsof[GROUPS][BIG];  // bit i: word 16j + i has a block of the class
uint64_t ingroup[GROUPS / 4];   // group j's classes in lane j % 4 of ingroup[j / 4]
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

// Size of the free block starting at granule g (at most the arena's end),
// 0 if none starts there.
uint32_t freeat(uint32_t g) { return fit[g]; }

// Largest of the 8 sizes at p; mask of those of at least sz (bit i for
// entry i).
#if defined(__SSE2__)
uint16_t groupmax(const uint16_t *p) {
  __m128i g = _mm_load_si128(reinterpret_cast<const __m128i *>(p));
  g = _mm_max_epi16(g, _mm_shuffle_epi32(g, 0x4E));  // sizes stay below 32768
  g = _mm_max_epi16(g, _mm_shuffle_epi32(g, 0xB1));
  g = _mm_max_epi16(g, _mm_shufflelo_epi16(g, 0xB1));
  return uint16_t(_mm_cvtsi128_si32(g));
}
uint32_t groupfits(const uint16_t *p, uint32_t sz) {
  __m128i g = _mm_load_si128(reinterpret_cast<const __m128i *>(p));
  __m128i ge = _mm_cmpgt_epi16(g, _mm_set1_epi16(int16_t(sz - 1)));
  return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(ge, _mm_setzero_si128())));
}
#else
uint16_t groupmax(const uint16_t *p) {
  uint32_t m = 0;
  for (uint32_t k = 0; k < FAN; k++) m = std::max<uint32_t>(m, p[k]);
  return uint16_t(m);
}
uint32_t groupfits(const uint16_t *p, uint32_t sz) {
  uint32_t m = 0;
  for (uint32_t k = 0; k < FAN; k++)
    if (p[k] >= sz) m |= 1u << k;
  return m;
}
#endif

// Leaf g of the tree now holds v, more than it held: carried up as far as
// a node is below it. Only a large size is carried, as the inner nodes
// bound large sizes alone. A leaf that shrinks is a single store, the
// nodes above left as they are for a walk to mend.
INLINE void enlarge(uint32_t g, uint32_t v) {
  fit[g] = uint16_t(v);
  if (v < BIG) return;
  for (uint32_t k = 1; k < LEVELS; k++) {
    g /= FAN;
    uint16_t &e = fit[LEVELAT[k] + g];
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
  fit[level(K) + i] = groupmax(group);
  return NONE;
}

// The lowest free block of at least sz >= BIG granules, by the tree.
[[gnu::noinline]] uint32_t lowestlarge(uint32_t sz) {
  for (uint32_t m = groupfits(fit + level(LEVELS - 1), sz); m != 0; m &= m - 1)
    if (uint32_t r = search<LEVELS - 1>(uint32_t(__builtin_ctz(m)), sz); r != NONE) return r;
  return NONE;
}

// The lowest free block of at least sz < BIG granules, by the classes: the
// first group whose mask meets the classes that hold it, the first of its
// words with a block of one of those classes, and the first such block.
INLINE uint32_t lowestsmall(uint32_t sz) {
  uint32_t want = holding(sz), k = 0;
  uint64_t t;
  while ((t = ingroup[k] & want * LANES) == 0)
    if (++k == GROUPS / 4) return NONE;
  uint32_t lane = uint32_t(__builtin_ctzll(t)) / 16, j = k * 4 + lane;
  uint32_t cls = uint32_t(t >> lane * 16) & 0xFFFFu, m = 0;
  for (uint32_t c = cls; c != 0; c &= c - 1) m |= wordsof[j][__builtin_ctz(c)];
  uint32_t w = j * 16 + uint32_t(__builtin_ctz(m));
  uint64_t b = 0;
  for (uint32_t c = cls; c != 0; c &= c - 1) b |= starts[w][__builtin_ctz(c)];
  return w * 64 + uint32_t(__builtin_ctzll(b));
}

// Enters / removes the free block at g of sz granules in its class.
INLINE void classin(uint32_t g, uint32_t sz) {
  uint32_t w = g / 64, j = w / 16, c = classof(sz);
  starts[w][c] |= uint64_t(1) << (g % 64);
  wordsof[j][c] = uint16_t(wordsof[j][c] | 1u << (w % 16));
  ingroup[j / 4] |= uint64_t(1) << (c + j % 4 * 16);
}
INLINE void classout(uint32_t g, uint32_t sz) {
  uint32_t w = g / 64, j = w / 16, c = classof(sz);
  if ((starts[w][c] &= ~(uint64_t(1) << (g % 64))) != 0) return;
  if ((wordsof[j][c] = uint16_t(wordsof[j][c] & ~(1u << (w % 16)))) != 0) return;
  ingroup[j / 4] &= ~(uint64_t(1) << (c + j % 4 * 16));
}

INLINE void addfree(uint32_t g, uint32_t sz) {
  enlarge(g, sz);
  tail[g + sz - 1] = uint16_t(g + 1);
  classin(g, sz);
}

INLINE void dropfree(uint32_t g, uint32_t sz) {
  fit[g] = 0;
  tail[g + sz - 1] = 0;
  classout(g, sz);
}

// The free block at g of sz granules now has nsz granules.
INLINE void resizefree(uint32_t g, uint32_t sz, uint32_t nsz) {
  if (nsz > sz)
    enlarge(g, nsz);
  else
    fit[g] = uint16_t(nsz);
  tail[g + sz - 1] = 0;
  tail[g + nsz - 1] = uint16_t(g + 1);
  if (classof(sz) != classof(nsz)) {
    classout(g, sz);
    classin(g, nsz);
  }
}

// Makes the sz granules at g free, merging them with free neighbours, or
// gives them back to the top.
INLINE void release(uint32_t g, uint32_t sz) {
  uint32_t end = g + sz;
  if (uint32_t n = freeat(end); n != 0) {  // merge with the block after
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
INLINE uint32_t take(uint32_t sz) {
  uint32_t g = __builtin_expect(sz < BIG, 1) ? lowestsmall(sz) : lowestlarge(sz);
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

// heapalloc and heapfree; the Lua allocator reaches them without passing
// through heaprealloc, as most of its calls make a block or free one.
[[gnu::noinline]] void *alloc(uint32_t n) {
  uint32_t sz = blocksize(n);
  if (sz == 0) return nullptr;
  uint32_t g = take(sz);
  return g == NONE ? nullptr : handout(g, n);
}

[[gnu::noinline]] void *dealloc(void *p) {
  if (p == nullptr) return nullptr;
  uint32_t g = granule(p);
  uint32_t sz = len[g];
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
  if (freeat(end) != 0 && old + freeat(end) >= sz) {  // absorb the free block after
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

}  // namespace

void *heaplua(void *, void *ptr, size_t, size_t nsize) {
  if (nsize == 0) return dealloc(ptr);
  if (ptr != nullptr || nsize > HEAPSIZE) return resize(ptr, nsize);
  void *p = alloc(uint32_t(nsize));
  return __builtin_expect(p != nullptr, 1) ? p : failed(nsize);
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
  if ((ingroup[0] | ingroup[1] | ingroup[2]) != 0) {  // free blocks are left: forget them
    std::memset(fit, 0, sizeof fit);
    std::memset(tail, 0, sizeof tail);
    std::memset(starts, 0, sizeof starts);
    std::memset(wordsof, 0, sizeof wordsof);
    std::memset(ingroup, 0, sizeof ingroup);
  }
  top = 0;
  peak = 0;
  used = 0;
  hide(0, HEAPSIZE);
}
