// zsubset.cpp: CRC-32 and stored-block zlib streams (see zlib.h).
#include "web/zlib/zlib.h"

namespace {

uint32_t crctable[256];

void maketable() {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crctable[n] = c;
  }
}

constexpr uLong BLOCK = 65535;  // the most a stored block holds

}  // namespace

uLong crc32(uLong crc, const Bytef *p, uInt n) {
  if (crctable[1] == 0) maketable();
  if (p == nullptr) return 0;
  uint32_t c = uint32_t(crc) ^ 0xFFFFFFFFu;
  for (uInt i = 0; i < n; i++) c = crctable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uLong compressBound(uLong n) { return n + 5 * (n / BLOCK + 1) + 6; }

int compress2(Bytef *dst, uLongf *dn, const Bytef *src, uLong n, int) {
  if (*dn < compressBound(n)) return Z_BUF_ERROR;
  Bytef *o = dst;
  *o++ = 0x78;  // deflate, 32 KiB window
  *o++ = 0x01;  // no dictionary, fastest; 0x7801 is a multiple of 31
  uLong left = n;
  const Bytef *s = src;
  do {
    uLong k = left < BLOCK ? left : BLOCK;
    left -= k;
    *o++ = left == 0 ? 1 : 0;  // BFINAL on the last, BTYPE 00 (stored)
    *o++ = Bytef(k);
    *o++ = Bytef(k >> 8);
    *o++ = Bytef(~k);
    *o++ = Bytef(~k >> 8);
    for (uLong i = 0; i < k; i++) *o++ = *s++;
  } while (left > 0);
  uint32_t a = 1, b = 0;  // Adler-32 of the uncompressed bytes
  for (uLong i = 0; i < n; i++) {
    a = (a + src[i]) % 65521u;
    b = (b + a) % 65521u;
  }
  *o++ = Bytef(b >> 8);
  *o++ = Bytef(b);
  *o++ = Bytef(a >> 8);
  *o++ = Bytef(a);
  *dn = uLongf(o - dst);
  return Z_OK;
}
