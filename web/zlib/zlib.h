// zlib.h: the part of zlib's interface the device core calls (CRC-32 and a
// one-shot compress), for the web build, which has no zlib to link.
#pragma once

#include <cstddef>
#include <cstdint>

using uLong = unsigned long;
using uLongf = unsigned long;
using Bytef = uint8_t;
using uInt = unsigned int;

constexpr int Z_OK = 0;
constexpr int Z_BUF_ERROR = -5;
#define Z_NULL nullptr

// CRC-32 (the polynomial of PNG and zip) of n bytes at p, continuing crc;
// crc32(0, Z_NULL, 0) is the start value.
uLong crc32(uLong crc, const Bytef *p, uInt n);

// The most a compress2 of n bytes writes.
uLong compressBound(uLong n);

// A zlib stream of the n bytes at src in dst (room *dn), *dn set to its
// length: stored blocks, whatever the level (a valid stream that any
// inflater reads; only larger than a deflated one). Z_OK or Z_BUF_ERROR.
int compress2(Bytef *dst, uLongf *dn, const Bytef *src, uLong n, int level);
