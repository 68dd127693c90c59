// png.h: a small PNG writer for 8-bit grey, RGB and palette pictures, and
// the pieces the animated writer (apng.h) builds on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum : int { PNG_GREY = 0, PNG_RGB = 2, PNG_INDEXED = 3, PNG_GREYALPHA = 4 };

extern const uint8_t png_signature[8];

void png_be32(uint8_t *p, uint32_t v);  // big-endian, as every PNG number

// A chunk's CRC: over its type and then its data.
uint32_t png_crc(const char *type, const uint8_t *data, uint32_t n);

// Writes one chunk to f: length, type, the n bytes of data, CRC. 0, or -1
// when f refuses a write.
int png_chunk(FILE *f, const char *type, const uint8_t *data, uint32_t n);

// IHDR's 13 bytes for w x h at 8 bits a sample, colour type kind.
void png_ihdr(uint8_t ihdr[13], int w, int h, int kind);

// h rows of row bytes, each after a filter-type 0 byte, deflated at level,
// after pre bytes left free for the caller. A malloc'd buffer and the length
// of the deflated data in *n, or nullptr.
uint8_t *png_deflate(const uint8_t *pix, size_t row, size_t h, int level, size_t pre, size_t *n);

// Encodes w x h pixels (rows top to bottom, `kind` PNG_GREY: 1 byte a pixel,
// PNG_GREYALPHA: 2, grey then alpha, PNG_RGB: 3) into a malloc'd buffer;
// returns it and its size in *n, or nullptr. The caller frees it.
uint8_t *png_encode(const uint8_t *pix, int w, int h, int kind, size_t *n);

// Encodes and writes to path as fileout_write does, so a half-written PNG
// is never seen. 0 or -1.
int png_write(const char *path, const uint8_t *pix, int w, int h, int kind);
