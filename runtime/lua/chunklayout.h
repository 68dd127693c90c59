// chunklayout.h: the layout of the device's precompiled chunks.
//
// Lua 5.1's layout as a Lua built for the device writes it: 16-bit ints
// and sizes, 32-bit instructions, 32-bit float numbers, all little-endian.
// With a 16-bit int, Lua's limits make MAXARG_Bx = MAXARG_sBx = 32765, so
// a signed operand is stored as Bx = sBx + 32765.
#pragma once

#include <cstdint>

inline constexpr uint8_t chunkheader[12] = {
    0x1b, 'L', 'u', 'a',  // signature
    0x51,                 // version 5.1
    0,                    // official format
    1,                    // little-endian
    2,    2,   4,   4,    // widths of int, size, instruction, number
    0,                    // numbers are floating point
};

inline constexpr int chunkexcess = 32765;     // sBx = Bx - chunkexcess
inline constexpr int chunkmaxarg = 32765;     // largest Bx index, largest |sBx|
inline constexpr int chunkmaxint = 32767;     // int fields lie in 0..32767
inline constexpr int chunkmaxstring = 65534;  // longest string, in bytes
inline constexpr int chunkmaxstack = 250;     // largest maximum stack size
