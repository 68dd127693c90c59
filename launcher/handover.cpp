// handover.cpp: the hand-over block as twelve hexadecimal digits.
#include "launcher/handover.h"

namespace {

const char digits[] = "0123456789ABCDEF";

// The value of one hexadecimal digit (either case), or -1.
int digitvalue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void handover_block(uint16_t seg, uint16_t off, uint16_t size, uint8_t block[6]) {
  seg = uint16_t(seg + 1);
  off = uint16_t(off + 5);
  while (off > 16) {
    off = uint16_t(off - 16);
    seg = uint16_t(seg + 1);
  }
  const uint16_t w[3] = {seg, off, size};
  for (int k = 0; k < 3; k++) {
    block[2 * k] = uint8_t(w[k]);
    block[2 * k + 1] = uint8_t(w[k] >> 8);
  }
}

void handover_encode(const uint8_t block[6], char *out) {
  for (int i = 0; i < 6; i++) {
    out[2 * i] = digits[block[i] >> 4];
    out[2 * i + 1] = digits[block[i] & 15];
  }
  out[12] = '\0';
}

int handover_decode(const char *arg, uint8_t block[6]) {
  if (arg == nullptr) return -1;
  uint8_t b[6];
  for (int i = 0; i < 6; i++) {
    // a short argument stops at its zero byte, which is no digit
    int hi = digitvalue(arg[2 * i]);
    if (hi < 0) return -1;
    int lo = digitvalue(arg[2 * i + 1]);
    if (lo < 0) return -1;
    b[i] = uint8_t(hi << 4 | lo);
  }
  if (arg[12] != '\0') return -1;
  for (int i = 0; i < 6; i++) block[i] = b[i];
  return 0;
}
