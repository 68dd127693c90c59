// heap.cpp: first fit over a fixed arena with a top pointer.
//
// Every block starts with an 8-byte header: its size in bytes (header
// included, a multiple of 8) with bit 0 set while the block is free, and,
// for a free block, the offset of the next free block. Free blocks form a
// list in address order, so a freed block merges with free neighbours at
// once, and a free block that reaches the top lowers the top instead: no
// free block ever ends at the top.
#include "runtime/heap.h"

#include "runtime/host.h"

#include <cstring>

namespace {

constexpr uint32_t GRAIN = 8;         // block sizes and payload alignment
constexpr uint32_t HDR = 8;           // header bytes
constexpr uint32_t MINBLOCK = 16;     // smallest block worth splitting off
constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t FREEBIT = 1;

struct blk {
  uint32_t size;  // bytes of the block, FREEBIT when free
  uint32_t next;  // free blocks: offset of the next free block or NONE
};

alignas(16) uint8_t arena[HEAPSIZE];
uint32_t limit = HEAPSIZE;  // end of the usable arena
uint32_t top = 0;           // first byte never handed out since the last lowering
uint32_t freelist = NONE;   // first free block, lowest address
uint32_t used = 0;
uint32_t peak = 0;

blk *at(uint32_t off) { return reinterpret_cast<blk *>(arena + off); }
uint32_t bsize(uint32_t off) { return at(off)->size & ~FREEBIT; }
bool isfree(uint32_t off) { return (at(off)->size & FREEBIT) != 0; }
uint32_t offof(void *p) { return uint32_t(static_cast<uint8_t *>(p) - arena) - HDR; }
void *payload(uint32_t off) { return arena + off + HDR; }

// Block size for a request of n bytes; 0 when it cannot fit at all.
uint32_t blocksize(uint32_t n) {
  if (n == 0 || n > HEAPSIZE) return 0;
  return (n + HDR + GRAIN - 1) & ~(GRAIN - 1);
}

void settop(uint32_t t) {
  top = t;
  if (top > peak) peak = top;
}

// Unlinks free block off, whose predecessor in the list is prev (or NONE).
void unlink(uint32_t prev, uint32_t off) {
  uint32_t next = at(off)->next;
  if (prev == NONE)
    freelist = next;
  else
    at(prev)->next = next;
}

// Puts the block at off of size sz on the free list, merging it with free
// neighbours, or gives it back to the top.
void release(uint32_t off, uint32_t sz) {
  uint32_t pp = NONE, prev = NONE, next = freelist;
  while (next != NONE && next < off) {
    pp = prev;
    prev = next;
    next = at(next)->next;
  }
  if (next != NONE && off + sz == next) {  // merge with the block after
    sz += bsize(next);
    next = at(next)->next;
  }
  if (prev != NONE && prev + bsize(prev) == off) {  // merge with the block before
    off = prev;
    sz += bsize(prev);
    prev = pp;
  }
  if (off + sz == top) {  // the block is the highest: lower the top
    if (prev == NONE)
      freelist = next;
    else
      at(prev)->next = next;
    top = off;
    return;
  }
  at(off)->size = sz | FREEBIT;
  at(off)->next = next;
  if (prev == NONE)
    freelist = off;
  else
    at(prev)->next = off;
}

// Shrinks the live block at off to sz bytes, freeing the tail if it is
// large enough to stand as a block.
void trim(uint32_t off, uint32_t sz) {
  uint32_t old = bsize(off);
  if (old - sz < MINBLOCK) return;
  at(off)->size = sz;
  used -= old - sz;
  release(off + sz, old - sz);
}

uint32_t take(uint32_t sz) {
  uint32_t prev = NONE;
  for (uint32_t off = freelist; off != NONE; prev = off, off = at(off)->next) {
    uint32_t have = bsize(off);
    if (have < sz) continue;
    if (have - sz >= MINBLOCK) {  // keep the front free, hand out the tail
      at(off)->size = (have - sz) | FREEBIT;
      off += have - sz;
    } else {
      unlink(prev, off);
      sz = have;
    }
    at(off)->size = sz;
    used += sz;
    return off;
  }
  if (limit - top < sz) return NONE;
  uint32_t off = top;
  settop(top + sz);
  at(off)->size = sz;
  used += sz;
  return off;
}

}  // namespace

void *heapalloc(uint32_t n) {
  uint32_t sz = blocksize(n);
  if (sz == 0) return nullptr;
  uint32_t off = take(sz);
  return off == NONE ? nullptr : payload(off);
}

void heapfree(void *p) {
  if (p == nullptr) return;
  uint32_t off = offof(p);
  uint32_t sz = bsize(off);
  used -= sz;
  release(off, sz);
}

void *heaprealloc(void *p, uint32_t n) {
  if (p == nullptr) return heapalloc(n);
  if (n == 0) {
    heapfree(p);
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
  if (end == top && limit - top >= sz - old) {  // grow into the top
    settop(off + sz);
    at(off)->size = sz;
    used += sz - old;
    return p;
  }
  if (end < top && isfree(end) && old + bsize(end) >= sz) {  // absorb the free block after
    uint32_t prev = NONE;
    for (uint32_t q = freelist; q != end; q = at(q)->next) prev = q;
    uint32_t grown = old + bsize(end);
    unlink(prev, end);
    at(off)->size = grown;
    used += grown - old;
    trim(off, sz);
    return p;
  }
  void *q = heapalloc(n);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, old - HDR);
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

uint32_t heaproom() { return limit - top; }
uint32_t heaptop() { return top; }
uint32_t heappeak() { return peak; }
uint32_t heapused() { return used; }

void heapreset(uint32_t lim) {
  limit = lim < HEAPSIZE ? lim : HEAPSIZE;
  top = 0;
  peak = 0;
  used = 0;
  freelist = NONE;
}
