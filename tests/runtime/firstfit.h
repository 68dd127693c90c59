// firstfit.h: the script heap's first placement, kept as the reference.
//
// A plain first fit that walks an address-ordered list of freed blocks.
// The script heap must place every block exactly where this one does and
// fail exactly where it fails; tests replay traces through both and
// benchmarks time one against the other. Same block layout and rules as
// runtime/heap.h, over an arena of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace firstfit {

void *alloc(uint32_t n);             // NULL when there is no room (or n is 0)
void release(void *p);               // p from alloc/realloc, or NULL
void *realloc(void *p, uint32_t n);  // as heaprealloc
void *lua(void *ud, void *ptr, size_t osize, size_t nsize);  // as heaplua

uint32_t room();  // bytes between the top and the limit
uint32_t top();
uint32_t used();
const uint8_t *arena();      // first byte of the arena
void reset(uint32_t limit);  // as heapreset

}  // namespace firstfit
