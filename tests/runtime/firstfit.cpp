// firstfit.cpp: the reference first fit, a list walk in address order.
//
// Every block starts with an 8-byte header: its size in bytes (header
// included, a multiple of 8) with bit 0 set while the block is free, and,
// for a free block, the offset of the next free block. A freed block merges
// with free neighbours at once, and a free block that reaches the top
// lowers the top instead: no free block ever ends at the top.
#include "tests/runtime/firstfit.h"

#include "runtime/heap.h"

#include <cstddef>
#include <cstring>

namespace firstfit {
namespace {

constexpr uint32_t GRAIN = 8;
constexpr uint32_t HDR = 8;
// Smallest remainder worth splitting off: a header and 8 payload bytes.
constexpr uint32_t MINBLOCK = 16;
// Offset 0 is a real block, so it cannot mark the end of the list.
constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t FREEBIT = 1;

struct blk {
  uint32_t size;
  uint32_t next;
};

alignas(16) uint8_t mem[HEAPSIZE];
uint32_t limit = HEAPSIZE;
// Blocks lie end to end from 0 up to here, without gaps.
uint32_t topoff = 0;
uint32_t freelist = NONE;
// Counts whole blocks, with headers and rounding.
uint32_t inuse = 0;

blk *at(uint32_t off) { return reinterpret_cast<blk *>(mem + off); }
uint32_t bsize(uint32_t off) { return at(off)->size & ~FREEBIT; }
bool isfree(uint32_t off) { return (at(off)->size & FREEBIT) != 0; }
uint32_t offof(void *p) { return uint32_t(static_cast<uint8_t *>(p) - mem) - HDR; }
void *payload(uint32_t off) { return mem + off + HDR; }

// Returns 0 for a refused request; 1 to 8 bytes give 16, 9 gives 24. Refusing n above HEAPSIZE
// first keeps the sum from wrapping.
uint32_t blocksize(uint32_t n) {
  if (n == 0 || n > HEAPSIZE) return 0;
  return (n + HDR + GRAIN - 1) & ~(GRAIN - 1);
}

void unlink(uint32_t prev, uint32_t off) {
  uint32_t next = at(off)->next;
  if (prev == NONE)
    freelist = next;
  else
    at(prev)->next = next;
}

// The walk also keeps pp, the block before prev: if prev is merged and the result reaches the top,
// prev itself must leave the list. With 16 free bytes at 0 and the top at 48, putting back 32 at
// 16 gives 48 at 0, so the list empties and the top drops to 0.
void putback(uint32_t off, uint32_t sz) {
  uint32_t pp = NONE, prev = NONE, next = freelist;
  while (next != NONE && next < off) {
    pp = prev;
    prev = next;
    next = at(next)->next;
  }
  if (next != NONE && off + sz == next) {
    sz += bsize(next);
    next = at(next)->next;
  }
  if (prev != NONE && prev + bsize(prev) == off) {
    off = prev;
    sz += bsize(prev);
    prev = pp;
  }
  if (off + sz == topoff) {
    if (prev == NONE)
      freelist = next;
    else
      at(prev)->next = next;
    topoff = off;
    return;
  }
  at(off)->size = sz | FREEBIT;
  at(off)->next = next;
  if (prev == NONE)
    freelist = off;
  else
    at(prev)->next = off;
}

void trim(uint32_t off, uint32_t sz) {
  uint32_t old = bsize(off);
  // Needs sz <= old, as the subtraction is unsigned. A leftover of 8 stays in the block and in
  // inuse.
  if (old - sz < MINBLOCK) return;
  at(off)->size = sz;
  inuse -= old - sz;
  putback(off + sz, old - sz);
}

uint32_t take(uint32_t sz) {
  uint32_t prev = NONE;
  for (uint32_t off = freelist; off != NONE; prev = off, off = at(off)->next) {
    uint32_t have = bsize(off);
    if (have < sz) continue;
    if (have - sz >= MINBLOCK) {
      at(off)->size = (have - sz) | FREEBIT;
      // The block is cut from the high end, so the free part keeps its offset and links: 24 out of
      // 64 at 0 leaves 40 free and returns offset 40.
      off += have - sz;
    } else {
      unlink(prev, off);
      // The whole block goes out, so its header and inuse must carry the full size.
      sz = have;
    }
    at(off)->size = sz;
    inuse += sz;
    return off;
  }
  if (limit - topoff < sz) return NONE;
  uint32_t off = topoff;
  topoff += sz;
  at(off)->size = sz;
  inuse += sz;
  return off;
}

}  // namespace

void *alloc(uint32_t n) {
  uint32_t sz = blocksize(n);
  if (sz == 0) return nullptr;
  uint32_t off = take(sz);
  return off == NONE ? nullptr : payload(off);
}

void release(void *p) {
  if (p == nullptr) return;
  uint32_t off = offof(p);
  uint32_t sz = bsize(off);
  inuse -= sz;
  putback(off, sz);
}

// Tries to stay in place first, and moves only as a last resort. On failure p stays valid and
// unchanged.
void *realloc(void *p, uint32_t n) {
  if (p == nullptr) return alloc(n);
  if (n == 0) {
    release(p);
    return nullptr;
  }
  uint32_t sz = blocksize(n);
  if (sz == 0) return nullptr;
  uint32_t off = offof(p);
  uint32_t old = bsize(off);
  if (sz <= old) {
    trim(off, sz);
    return p;
  }
  uint32_t end = off + old;
  if (end == topoff && limit - topoff >= sz - old) {
    topoff = off + sz;
    at(off)->size = sz;
    inuse += sz - old;
    return p;
  }
  // At the top there is no header to read, hence the test of end first.
  if (end < topoff && isfree(end) && old + bsize(end) >= sz) {
    uint32_t prev = NONE;
    for (uint32_t q = freelist; q != end; q = at(q)->next) prev = q;
    uint32_t grown = old + bsize(end);
    unlink(prev, end);
    at(off)->size = grown;
    inuse += grown - old;
    // Hands back what the merge took too much: growing 16 to 40 over a free 64 makes 80, and the
    // last 40 return to the list.
    trim(off, sz);
    return p;
  }
  // The old block stays live until the copy is done, so its space cannot serve the new one.
  void *q = alloc(n);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, old - HDR);
  release(p);
  return q;
}

void *lua(void *, void *ptr, size_t, size_t nsize) {
  if (nsize == 0) {
    release(ptr);
    return nullptr;
  }
  // Checked before the cast, which would cut a 64-bit 0x100000010 down to 16.
  if (nsize > HEAPSIZE) return nullptr;
  return realloc(ptr, uint32_t(nsize));
}

// Freed blocks below the top are not counted, so a request larger than this may still succeed.
uint32_t room() { return limit - topoff; }
uint32_t top() { return topoff; }
uint32_t used() { return inuse; }
const uint8_t *arena() { return mem; }

// Forgets all blocks without clearing the arena; pointers given out before must no longer be used.
void reset(uint32_t lim) {
  limit = lim < HEAPSIZE ? lim : HEAPSIZE;
  topoff = 0;
  inuse = 0;
  freelist = NONE;
}

}  // namespace firstfit
