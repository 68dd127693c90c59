// base64.cpp: bytes as base64 text.
#include "hostio/base64.h"

// Packs three bytes at a time into a 24-bit value and appends it as four 6-bit digits, after
// whatever out already holds.
void base64_append(std::string *out, const void *p, size_t n) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const uint8_t *b = static_cast<const uint8_t *>(p);
  // A started group counts whole: n = 4 reserves (4 + 2) / 3 * 4 = 8.
  out->reserve(out->size() + (n + 2) / 3 * 4);
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = uint32_t(b[i]) << 16;
    // Missing bytes stay zero in v and are not read: a lone 0xFF gives "/w==".
    if (i + 1 < n) v |= uint32_t(b[i + 1]) << 8;
    if (i + 2 < n) v |= b[i + 2];
    *out += digits[v >> 18];
    *out += digits[(v >> 12) & 63];
    *out += i + 1 < n ? digits[(v >> 6) & 63] : '=';
    *out += i + 2 < n ? digits[v & 63] : '=';
  }
}
