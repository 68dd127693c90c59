// crc32.cpp: the CRC-32 by folding with carry-less multiplication.
//
// The message is kept as four 128-bit lanes; each round multiplies every
// lane by x^512 and x^576 modulo the polynomial (its two halves by the
// constants K1 and K2) and adds the next 64 bytes, wherever they lie. The four lanes are then
// folded into one (x^128, x^192: K3, K4), the 128 bits to 64 (K4) and to
// 32 with 32 zero bits appended (K5), and a Barrett reduction (the
// polynomial P and its quotient U) leaves the CRC. Every constant is in
// the bit-reflected order of the CRC itself, so no byte is reversed.
#include "device/crc32.h"

#include <zlib.h>

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include "device/cpu.h"
#define CRC32_FOLD 1
#else
#define CRC32_FOLD 0
#endif

namespace {

#if CRC32_FOLD
constexpr long long K1 = 0x154442bd4, K2 = 0x1c6e41596;  // x^(4*128+32), x^(4*128-32)
constexpr long long K3 = 0x1751997d0, K4 = 0x0ccaa009e;  // x^(128+32), x^(128-32)
constexpr long long K5 = 0x163cd6124;                    // x^64
constexpr long long P = 0x1db710641, U = 0x1f7011641;    // the polynomial, x^64 / P

// a's half i times b's half j, as the instruction's immediate selects them.
#define CLMUL(a, b, imm) _mm_clmulepi64_si128((a), (b), (imm))

__attribute__((target("pclmul,sse4.1"))) __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(CLMUL(x, k, 0x00), CLMUL(x, k, 0x11)), next);
}

__m128i load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// The CRC register left by the four lanes: folded into one (K3, K4), the
// 128 bits to 64 (K4) and to 32 with 32 zero bits appended (K5), and
// reduced (P, U).
__attribute__((target("pclmul,sse4.1"))) uint32_t finish(__m128i x1, __m128i x2, __m128i x3,
                                                         __m128i x4) {
  const __m128i k34 = _mm_set_epi64x(K4, K3);
  x1 = fold(x1, k34, x2);
  x1 = fold(x1, k34, x3);
  x1 = fold(x1, k34, x4);
  // 128 bits to 64: the low half times x^(128-32), added to the high half.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), CLMUL(x1, k34, 0x10));
  // 64 bits to 32, with 32 zero bits appended.
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                     CLMUL(_mm_and_si128(x1, low32), _mm_set_epi64x(0, K5), 0x00));
  // Barrett reduction: c = x - floor(x * U / x^64) * P.
  const __m128i pu = _mm_set_epi64x(U, P);
  __m128i t = _mm_and_si128(CLMUL(_mm_and_si128(x1, low32), pu, 0x10), low32);
  t = CLMUL(t, pu, 0x00);
  return uint32_t(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

// The register c (not inverted) after the k parts of n bytes at parts;
// n a multiple of 64, k at least 1. The lanes in four 16-byte vectors.
__attribute__((target("pclmul,sse4.1"))) uint32_t folded(uint32_t c, const uint8_t *const parts[],
                                                         size_t k, size_t n) {
  const uint8_t *p = parts[0];
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(c)));
  __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  const __m128i k12 = _mm_set_epi64x(K2, K1);
  for (size_t j = 0; j < k; j++) {
    for (size_t at = j == 0 ? 64 : 0; at < n; at += 64) {
      p = parts[j] + at;
      x1 = fold(x1, k12, load(p));
      x2 = fold(x2, k12, load(p + 16));
      x3 = fold(x3, k12, load(p + 32));
      x4 = fold(x4, k12, load(p + 48));
    }
  }
  return finish(x1, x2, x3, x4);
}

// Four lanes in one 64-byte vector, each multiplied by k and added to next.
__attribute__((target("pclmul,sse4.1,avx512f,vpclmulqdq"))) __m512i foldby(__m512i x, __m512i k,
                                                                           __m512i next) {
  __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
  __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

// The same with the four lanes in one 64-byte vector, each round one
// multiplication of each kind for all four.
// Each 64 bytes read are also stored at the same place in copies[j] (when
// copies is given): a copy that costs no second pass.
__attribute__((target("pclmul,sse4.1,avx512f,vpclmulqdq"))) uint32_t foldedwide(
    uint32_t c, const uint8_t *const parts[], size_t k, size_t n, uint8_t *const copies[]) {
  __m512i x = _mm512_loadu_si512(parts[0]);
  if (copies) _mm512_storeu_si512(copies[0], x);
  x = _mm512_xor_si512(x, _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(c))));
  const __m512i k12 = _mm512_set_epi64(K2, K1, K2, K1, K2, K1, K2, K1);
  for (size_t j = 0; j < k; j++) {
    for (size_t at = j == 0 ? 64 : 0; at < n; at += 64) {
      __m512i next = _mm512_loadu_si512(parts[j] + at);
      if (copies) _mm512_storeu_si512(copies[j] + at, next);
      x = foldby(x, k12, next);
    }
  }
  return finish(
      _mm512_maskz_extracti32x4_epi32(0xF, x, 0), _mm512_maskz_extracti32x4_epi32(0xF, x, 1),
      _mm512_maskz_extracti32x4_epi32(0xF, x, 2), _mm512_maskz_extracti32x4_epi32(0xF, x, 3));
}

// The same with sixteen lanes in four 64-byte vectors, 256 bytes a round
// (n a multiple of 256): the four chains of multiplications run side by
// side, where one waits on the last. Each lane moves on by x^2048 (K6, K7)
// a round; at the end the vectors are folded into one by x^512 (K1, K2).
constexpr long long K6 = 0x11542778a, K7 = 0x1322d1430;  // x^(16*128+32), x^(16*128-32)

__attribute__((target("pclmul,sse4.1,avx512f,vpclmulqdq"))) uint32_t foldedwide4(
    uint32_t c, const uint8_t *const parts[], size_t k, size_t n, uint8_t *const copies[]) {
  __m512i x[4];
#pragma GCC unroll 4
  for (int v = 0; v < 4; v++) {
    x[v] = _mm512_loadu_si512(parts[0] + 64 * v);
    if (copies) _mm512_storeu_si512(copies[0] + 64 * v, x[v]);
  }
  x[0] = _mm512_xor_si512(x[0], _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(c))));
  const __m512i k67 = _mm512_set_epi64(K7, K6, K7, K6, K7, K6, K7, K6);
  for (size_t j = 0; j < k; j++) {
    for (size_t at = j == 0 ? 256 : 0; at < n; at += 256) {
      __m512i next[4];
#pragma GCC unroll 4
      for (int v = 0; v < 4; v++) {
        next[v] = _mm512_loadu_si512(parts[j] + at + 64 * v);
        if (copies) _mm512_storeu_si512(copies[j] + at + 64 * v, next[v]);
      }
#pragma GCC unroll 4
      for (int v = 0; v < 4; v++) x[v] = foldby(x[v], k67, next[v]);
    }
  }
  const __m512i k12 = _mm512_set_epi64(K2, K1, K2, K1, K2, K1, K2, K1);
  __m512i y = foldby(foldby(foldby(x[0], k12, x[1]), k12, x[2]), k12, x[3]);
  return finish(
      _mm512_maskz_extracti32x4_epi32(0xF, y, 0), _mm512_maskz_extracti32x4_epi32(0xF, y, 1),
      _mm512_maskz_extracti32x4_epi32(0xF, y, 2), _mm512_maskz_extracti32x4_epi32(0xF, y, 3));
}

// Whether the k parts of n bytes (n a multiple of 256) equal their copies:
// 256 bytes a round, the differences gathered by OR, no branch until the
// part's end (the parts, as a rule, are all alike or differ somewhere).
__attribute__((target("avx512f"))) bool samewide(const uint8_t *const parts[],
                                                 const uint8_t *const copies[], size_t k,
                                                 size_t n) {
  for (size_t j = 0; j < k; j++) {
    __m512i d = _mm512_setzero_si512();
    for (size_t at = 0; at < n; at += 256) {
      __m512i x[4];
#pragma GCC unroll 4
      for (int v = 0; v < 4; v++)
        x[v] = _mm512_xor_si512(_mm512_loadu_si512(parts[j] + at + 64 * v),
                                _mm512_loadu_si512(copies[j] + at + 64 * v));
      d = _mm512_ternarylogic_epi64(d, x[0], x[1], 0xFE);  // d | x0 | x1
      d = _mm512_ternarylogic_epi64(d, x[2], x[3], 0xFE);
    }
    if (_mm512_test_epi64_mask(d, d) != 0) return false;
  }
  return true;
}

// 2: the 64-byte form, 1: the 16-byte one, 0: neither (zlib).
int foldkind() {
  static const int kind = cpu_vpclmul512() ? 2 : cpu_pclmul() ? 1 : 0;
  return kind;
}
#endif

}  // namespace

uint32_t crc32_of(uint32_t crc, const uint8_t *const parts[], size_t k, size_t n,
                  uint8_t *const copies[]) {
#if CRC32_FOLD
  if (k > 0 && n > 0 && n % 64 == 0 && foldkind() == 2)
    return n % 256 == 0 ? ~foldedwide4(~crc, parts, k, n, copies)
                        : ~foldedwide(~crc, parts, k, n, copies);
#endif
  for (size_t j = 0; j < k && copies; j++) std::memcpy(copies[j], parts[j], n);
#if CRC32_FOLD
  if (k > 0 && n > 0 && n % 64 == 0 && foldkind() == 1) return ~folded(~crc, parts, k, n);
#endif
  for (size_t j = 0; j < k; j++) crc = uint32_t(::crc32(crc, parts[j], uInt(n)));
  return crc;
}

bool crc32_same(const uint8_t *const parts[], size_t k, size_t n, const uint8_t *const copies[]) {
#if CRC32_FOLD
  if (n % 256 == 0 && cpu_avx512f()) return samewide(parts, copies, k, n);
#endif
  for (size_t j = 0; j < k; j++)
    if (std::memcmp(parts[j], copies[j], n) != 0) return false;
  return true;
}
