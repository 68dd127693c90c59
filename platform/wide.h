// wide.h: host copies and fills in the widest vectors the processor has,
// for bulk work on device memory whose device cost the caller has already
// charged.
#pragma once

#include <cstdint>

// Copies n bytes from `from` to `to`, which do not overlap. 256 bytes a
// round in 32-byte vectors where the processor has AVX (a run-time test),
// else in 16-byte ones, and the tail by memcpy: made for copies of a page
// or so, where the library's memcpy spends much of its time choosing a
// method and the compiler's inline form of a fixed-size one is a string
// move, which some processors start slowly.
void widecopy(uint8_t *to, const uint8_t *from, uint32_t n);

// Sets n bytes from `to` to v, in the same way.
void widefill(uint8_t *to, uint8_t v, uint32_t n);

// Whether the processor has AVX2 and POPCNT (which every processor with
// AVX2 has), for callers with 32-byte paths of their own (the sprite
// blitter).
bool wide_avx2();
