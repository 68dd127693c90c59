// crc32.h: the CRC-32 of reports (zlib's: reflected polynomial 0xEDB88320,
// the register inverted before and after).
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC of k parts of n bytes each, taken one after another as one
// message, continuing crc (0 to begin), as zlib's crc32 gives it; with
// copies, each part is also copied to copies[j] (in the same pass where
// it can be). Folded 64 bytes a round by carry-less multiplication where
// the processor has it (a run-time test, made once) and n is a multiple
// of 64; else through zlib.
uint32_t crc32_of(uint32_t crc, const uint8_t *const parts[], size_t k, size_t n,
                  uint8_t *const copies[] = nullptr);

// Whether each of the k parts of n bytes equals copies[j], as the CRC above
// left it: the check that the CRC need not be taken again.
bool crc32_same(const uint8_t *const parts[], size_t k, size_t n, const uint8_t *const copies[]);
