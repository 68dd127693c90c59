// apng.cpp: PNG and animated PNG writer for panel pictures.
//
// Chunks: IHDR (8-bit indexed), PLTE (the LCD palette), then for an
// animation acTL and one fcTL per frame, the first frame's data in IDAT and
// the others' in fdAT. Rows use filter 0; zlib does the deflate.
#include "front/apng.h"

#include <cstdlib>
#include <cstring>

#include "device/png.h"
#include "front/front.h"
#include "front/lcd.h"

namespace {

void putbe16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

int chunk(FILE *f, const char *type, const uint8_t *data, uint32_t n) {
  uint8_t head[8];
  png_be32(head, n);
  memcpy(head + 4, type, 4);
  uint8_t tail[4];
  png_be32(tail, png_crc(type, data, n));
  if (fwrite(head, 1, 8, f) != 8) return -1;
  if (n && fwrite(data, 1, n, f) != n) return -1;
  return fwrite(tail, 1, 4, f) == 4 ? 0 : -1;
}

int header(FILE *f, int w, int h) {
  if (fwrite(png_signature, 1, 8, f) != 8) return -1;
  uint8_t ihdr[13];
  png_ihdr(ihdr, w, h, PNG_INDEXED);
  if (chunk(f, "IHDR", ihdr, 13)) return -1;
  uint8_t plte[768];
  for (int i = 0; i < 256; i++) {
    uint32_t c = lcd_colour(uint8_t(i));
    plte[3 * i] = uint8_t(c >> 16);
    plte[3 * i + 1] = uint8_t(c >> 8);
    plte[3 * i + 2] = uint8_t(c);
  }
  return chunk(f, "PLTE", plte, 768);
}

// The deflated image data of the panel at scale, after `pre` bytes left free
// for the caller (the fdAT sequence number). Returns a malloc'ed buffer and
// the deflated length in *n, or nullptr.
uint8_t *imagedata(const uint8_t *lum, int scale, size_t pre, size_t *n) {
  const size_t w = size_t(FRONT_W) * size_t(scale), h = size_t(FRONT_H) * size_t(scale);
  uint8_t *pix = static_cast<uint8_t *>(malloc(w * h));
  if (!pix) return nullptr;
  lcd_expand(lum, scale, pix);
  uint8_t *out = png_deflate(pix, w, h, 6, pre, n);
  free(pix);
  return out;
}

int writeframe(apngrec *r, const uint8_t *lum, uint32_t ticks) {
  uint8_t fc[26];
  const int w = FRONT_W * r->scale, h = FRONT_H * r->scale;
  png_be32(fc, r->seq++);
  png_be32(fc + 4, uint32_t(w));
  png_be32(fc + 8, uint32_t(h));
  png_be32(fc + 12, 0);
  png_be32(fc + 16, 0);
  // The delay is ticks / den seconds; past what 16 bits hold, whole seconds.
  uint16_t num, den = r->den;
  if (ticks <= 0xFFFF) {
    num = uint16_t(ticks);
  } else {
    uint32_t secs = ticks / den;
    num = uint16_t(secs > 0xFFFF ? 0xFFFF : secs);
    den = 1;
  }
  putbe16(fc + 20, num);
  putbe16(fc + 22, den);
  fc[24] = 0;  // dispose: none
  fc[25] = 0;  // blend: source
  if (chunk(r->out.f, "fcTL", fc, 26)) return -1;
  const size_t pre = r->frames ? 4 : 0;
  size_t n;
  uint8_t *data = imagedata(lum, r->scale, pre, &n);
  if (!data) return -1;
  int rc;
  if (r->frames == 0) {
    rc = chunk(r->out.f, "IDAT", data, uint32_t(n));
  } else {
    png_be32(data, r->seq++);
    rc = chunk(r->out.f, "fdAT", data, uint32_t(n + 4));
  }
  free(data);
  if (rc == 0) r->frames++;
  return rc;
}

}  // namespace

int apng_start(apngrec *r, const char *path, int scale, double hz, char *err, size_t errn) {
  memset(r, 0, sizeof *r);
  if (scale < 1 || scale > 16) {
    recfile_fail(err, errn, path, "bad scale");
    return -1;
  }
  if (recfile_open(&r->out, path, err, errn) != 0) return -1;
  r->scale = scale;
  long d = long(hz + 0.5);
  r->den = uint16_t(d < 1 ? 1 : d > 0xFFFF ? 0xFFFF : d);
  uint8_t actl[8] = {0};  // frame count patched at the end; plays forever
  if (header(r->out.f, FRONT_W * scale, FRONT_H * scale) || (r->actl = ftell(r->out.f)) < 0 ||
      chunk(r->out.f, "acTL", actl, 8)) {
    apng_abort(r);
    recfile_fail(err, errn, path, "cannot be written");
    return -1;
  }
  return 0;
}

int apng_frame(apngrec *r, const uint8_t *lum, uint32_t sample, char *err, size_t errn) {
  if (!r->out.f) return -1;
  if (r->pending && memcmp(r->last, lum, sizeof r->last) == 0) return 0;
  if (r->pending && writeframe(r, r->last, sample - r->lastseq)) {
    recfile_fail(err, errn, r->out.path, "cannot be written");
    return -1;
  }
  memcpy(r->last, lum, sizeof r->last);
  r->lastseq = sample;
  r->pending = 1;
  return 0;
}

int apng_stop(apngrec *r, uint32_t sample, char *err, size_t errn) {
  if (!r->out.f) return -1;
  int rc = 0;
  if (r->pending) {
    uint32_t ticks = sample - r->lastseq;
    rc = writeframe(r, r->last, ticks ? ticks : 1);
  }
  if (rc == 0 && r->frames) rc = chunk(r->out.f, "IEND", nullptr, 0);
  if (rc == 0 && r->frames) {
    uint8_t actl[8];
    png_be32(actl, r->frames);
    png_be32(actl + 4, 0);
    rc = fseek(r->out.f, r->actl, SEEK_SET) == 0 ? chunk(r->out.f, "acTL", actl, 8) : -1;
  }
  return recfile_close(&r->out, rc == 0, r->frames, err, errn);
}

void apng_abort(apngrec *r) { recfile_abort(&r->out); }
