// png.h: a small PNG writer for 8-bit grey and RGB pictures.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int { PNG_GREY = 0, PNG_RGB = 2 };

// Encodes w x h pixels (rows top to bottom, `kind` PNG_GREY: 1 byte a pixel,
// PNG_RGB: 3) into a malloc'd buffer; returns it and its size in *n, or
// nullptr. The caller frees it.
uint8_t *png_encode(const uint8_t *pix, int w, int h, int kind, size_t *n);

// Encodes and writes to path through a temporary file and a rename, so a
// half-written PNG is never seen. 0 or -1.
int png_write(const char *path, const uint8_t *pix, int w, int h, int kind);
