// png.cpp: PNG encoding over zlib: signature, IHDR, one IDAT, IEND.
#include "hostio/png.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <zlib.h>

#include "hostio/fileout.h"

const uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void png_be32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

uint32_t png_crc(const char *type, const uint8_t *data, uint32_t n) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(type), 4);
  if (n) crc = crc32(crc, data, n);
  return uint32_t(crc);
}

void png_ihdr(uint8_t ihdr[13], int w, int h, int kind) {
  png_be32(ihdr, uint32_t(w));
  png_be32(ihdr + 4, uint32_t(h));
  ihdr[8] = 8;  // bit depth
  ihdr[9] = uint8_t(kind);
  ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, no interlace
}

uint8_t *png_deflate(const uint8_t *pix, size_t row, size_t h, int level, size_t pre, size_t *n) {
  size_t rawn = (row + 1) * h;
  uint8_t *raw = static_cast<uint8_t *>(malloc(rawn));
  uLongf zn = compressBound(uLong(rawn));
  uint8_t *out = static_cast<uint8_t *>(malloc(pre + zn));
  if (raw && out) {
    for (size_t y = 0; y < h; y++) {
      raw[y * (row + 1)] = 0;
      memcpy(raw + y * (row + 1) + 1, pix + y * row, row);
    }
  }
  if (!raw || !out || compress2(out + pre, &zn, raw, uLong(rawn), level) != Z_OK) {
    free(raw);
    free(out);
    return nullptr;
  }
  free(raw);
  *n = size_t(zn);
  return out;
}

int png_chunk(FILE *f, const char *type, const uint8_t *data, uint32_t n) {
  uint8_t head[8];
  png_be32(head, n);
  memcpy(head + 4, type, 4);
  uint8_t tail[4];
  png_be32(tail, png_crc(type, data, n));
  if (fwrite(head, 1, 8, f) != 8) return -1;
  if (n && fwrite(data, 1, n, f) != n) return -1;
  return fwrite(tail, 1, 4, f) == 4 ? 0 : -1;
}

uint8_t *png_encode(const uint8_t *pix, int w, int h, int kind, size_t *n) {
  int bytes = kind == PNG_GREY ? 1 : kind == PNG_GREYALPHA ? 2 : kind == PNG_RGB ? 3 : 0;
  if (w <= 0 || h <= 0 || bytes == 0) return nullptr;
  size_t row = size_t(w) * size_t(bytes);
  size_t zn = 0;
  uint8_t *z = png_deflate(pix, row, size_t(h), 9, 0, &zn);
  if (!z) return nullptr;
  // The chunks go through a stream into memory, so that one writer serves
  // files and buffers alike.
  char *out = nullptr;
  size_t len = 0;
  FILE *m = open_memstream(&out, &len);
  uint8_t ihdr[13];
  png_ihdr(ihdr, w, h, kind);
  int rc = m ? 0 : -1;
  if (rc == 0 && fwrite(png_signature, 1, 8, m) != 8) rc = -1;
  if (rc == 0) rc = png_chunk(m, "IHDR", ihdr, 13);
  if (rc == 0) rc = png_chunk(m, "IDAT", z, uint32_t(zn));
  if (rc == 0) rc = png_chunk(m, "IEND", nullptr, 0);
  if (m && fclose(m) != 0) rc = -1;
  free(z);
  if (rc != 0) {
    free(out);
    return nullptr;
  }
  *n = len;
  return reinterpret_cast<uint8_t *>(out);
}

int png_write(const char *path, const uint8_t *pix, int w, int h, int kind) {
  size_t n = 0;
  uint8_t *png = png_encode(pix, w, h, kind, &n);
  if (!png) return -1;
  int rc = fileout_write(path, png, n, 0666);
  free(png);
  return rc;
}
