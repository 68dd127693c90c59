// heap.h: the bounded script heap.
//
// The Lua state and the device library's buffers live in one fixed arena
// that stands for the device's data segment. A block goes to the
// lowest-address freed block that can hold it, else to the top of the
// arena; a request that neither can meet fails, so a script that allocates
// without end meets a memory error instead of growing the host process.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of the arena: the device gives scripts about 49 KB, and the host's
// objects are up to twice their device size (64-bit pointers and sizes),
// so the arena is twice that. The balloon game peaks near 25 KB of it.
constexpr uint32_t HEAPSIZE = 96u * 1024u;

// Bytes a script has on the device (the "about 49 KB" left of its 64 KB
// data segment): what the whole arena stands for in device figures.
constexpr uint32_t DEVROOM = 49152u;

// 1 when the build tells AddressSanitizer which arena bytes are live: free
// space, each block's 8-byte header and the bytes past each request are
// poisoned, so a read or write there is reported.
#if defined(__SANITIZE_ADDRESS__)
#define PIXHEAP_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIXHEAP_POISON 1
#endif
#endif
#ifndef PIXHEAP_POISON
#define PIXHEAP_POISON 0
#endif

void *heapalloc(uint32_t n);  // NULL when there is no room (or n is 0)
void heapfree(void *p);       // p from heapalloc/heaprealloc, or NULL
// Resizes p to n bytes keeping its contents (p NULL: a new block; n 0:
// frees p and returns NULL). On failure p is left as it was.
void *heaprealloc(void *p, uint32_t n);

// The Lua allocator: frees on nsize 0, reallocates otherwise. A request it
// cannot meet calls heapfailed (when set) with its size, before it fails.
void *heaplua(void *ud, void *ptr, size_t osize, size_t nsize);
extern void (*heapfailed)(size_t nsize);

// Bytes by which the heap can still grow at its top (devroom, runtime/host.h,
// gives the same room in the device's bytes).
uint32_t heaproom();

// Figures for tests and measurements.
uint32_t heaptop();          // bytes below the top (in use or freed inside)
uint32_t heappeak();         // highest top since start or the last heapreset
uint32_t heapused();         // bytes in live blocks, headers included
const uint8_t *heaparena();  // the arena's first byte: blocks' addresses are offsets from it

// Limits the arena to `limit` bytes (at most HEAPSIZE) and forgets every
// block. For tests that need a small heap; PIXVM never calls it.
void heapreset(uint32_t limit);
