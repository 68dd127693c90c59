// apng.cpp: animated PNG encoding over png.h's chunks and deflate.
#include "hostio/apng.h"

#include <cstdlib>

#include "hostio/png.h"

namespace {

void putbe16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// fcTL: w x h at x, y, shown num / den seconds, in place of what the
// rectangle showed (blend source) and left there (dispose none).
int control(apngout *a, int x, int y, int w, int h, uint32_t ticks, uint16_t den) {
  uint8_t fc[26];
  png_be32(fc, a->seq++);
  png_be32(fc + 4, uint32_t(w));
  png_be32(fc + 8, uint32_t(h));
  png_be32(fc + 12, uint32_t(x));
  png_be32(fc + 16, uint32_t(y));
  uint16_t num;
  if (ticks <= 0xFFFF) {
    num = uint16_t(ticks);
  } else {
    uint32_t secs = ticks / den;
    num = uint16_t(secs > 0xFFFF ? 0xFFFF : secs);
    den = 1;
  }
  putbe16(fc + 20, num);
  putbe16(fc + 22, den);
  fc[24] = 0;
  fc[25] = 0;
  return png_chunk(a->f, "fcTL", fc, 26);
}

}  // namespace

int apng_begin(apngout *a, FILE *f, int w, int h, const uint8_t plte[768]) {
  *a = apngout{f, w, h, 0, 0, 0};
  if (fwrite(png_signature, 1, 8, f) != 8) return -1;
  uint8_t ihdr[13];
  png_ihdr(ihdr, w, h, PNG_INDEXED);
  if (png_chunk(f, "IHDR", ihdr, 13) || png_chunk(f, "PLTE", plte, 768)) return -1;
  uint8_t actl[8] = {0};  // frame count patched at the end; plays forever
  if ((a->actl = ftell(f)) < 0) return -1;
  return png_chunk(f, "acTL", actl, 8);
}

int apng_addframe(apngout *a, const uint8_t *pix, int x, int y, int w, int h, uint32_t ticks,
                  uint16_t den) {
  if (control(a, x, y, w, h, ticks, den)) return -1;
  // fdAT's data begins with its sequence number: room for it before the
  // deflated rows.
  const size_t pre = a->frames ? 4 : 0;
  size_t n;
  uint8_t *data = png_deflate(pix, size_t(w), size_t(h), 6, pre, &n);
  if (!data) return -1;
  int rc;
  if (a->frames == 0) {
    rc = png_chunk(a->f, "IDAT", data, uint32_t(n));
  } else {
    png_be32(data, a->seq++);
    rc = png_chunk(a->f, "fdAT", data, uint32_t(n + 4));
  }
  free(data);
  if (rc == 0) a->frames++;
  return rc;
}

int apng_end(apngout *a) {
  if (png_chunk(a->f, "IEND", nullptr, 0)) return -1;
  uint8_t actl[8];
  png_be32(actl, a->frames);
  png_be32(actl + 4, 0);
  return fseek(a->f, a->actl, SEEK_SET) == 0 ? png_chunk(a->f, "acTL", actl, 8) : -1;
}
