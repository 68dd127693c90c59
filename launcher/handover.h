// handover.h: the hand-over block on the runtime's command line.
//
// The block is six bytes, three little-endian words: segment, offset and
// size of the chunk in device memory. It travels as argument 1 of the exec
// that starts PIXVM, and an argument cannot hold a zero byte, so each byte
// is written as two hexadecimal digits, high digit first: twelve digits,
// always the same length, nothing a shell or a command line treats
// specially, and every byte value, zero included, comes through.
#pragma once

#include <cstdint>

// Twelve digits and the terminating zero byte.
constexpr int HANDOVER_ARGLEN = 13;

// The block for an area-1 entry at seg:off (normalised, offset 0 to 15) with
// size data bytes. The data starts 21 bytes into the entry: one paragraph
// and 5 bytes on, brought back to an offset of 1 to 16 (16 stays 16).
void handover_block(uint16_t seg, uint16_t off, uint16_t size, uint8_t block[6]);

// Writes the argument for block into out (HANDOVER_ARGLEN bytes).
void handover_encode(const uint8_t block[6], char *out);

// Reads the block back from an argument: 0, or -1 when arg is null or is not
// exactly twelve hexadecimal digits (block is then left untouched).
int handover_decode(const char *arg, uint8_t block[6]);
