// wide.cpp: host copies and fills in the widest vectors the processor has.
#include "platform/wide.h"

#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "device/cpu.h"

#ifdef __SSE2__

namespace {

// The whole 256-byte rounds of n; returns the bytes they cover. Each round
// loads all its vectors before it stores one.
[[gnu::target("avx")]] uint32_t copyavx(uint8_t *to, const uint8_t *from, uint32_t n) {
  // Clearing the low eight bits rounds n down to whole rounds: 1000 gives 768, and the 232 bytes
  // left are the caller's. Below 256 the result is 0 and the loop is skipped.
  uint32_t end = n & ~255u;
  for (uint32_t i = 0; i < end; i += 256) {
    auto *s = reinterpret_cast<const __m256i *>(from + i);
    auto *d = reinterpret_cast<__m256i *>(to + i);
    __m256i v[8];
#pragma GCC unroll 8
    // Eight 32-byte vectors make the 256-byte round; the unaligned forms are needed because
    // neither pointer has to be aligned.
    for (int k = 0; k < 8; k++) v[k] = _mm256_loadu_si256(s + k);
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++) _mm256_storeu_si256(d + k, v[k]);
  }
  return end;
}

// The same rounds as sixteen 16-byte vectors. It needs no target attribute, since this branch is
// built only where SSE2 is already enabled.
uint32_t copysse(uint8_t *to, const uint8_t *from, uint32_t n) {
  uint32_t end = n & ~255u;
  for (uint32_t i = 0; i < end; i += 256) {
    auto *s = reinterpret_cast<const __m128i *>(from + i);
    auto *d = reinterpret_cast<__m128i *>(to + i);
    __m128i v[16];
#pragma GCC unroll 16
    for (int k = 0; k < 16; k++) v[k] = _mm_loadu_si128(s + k);
#pragma GCC unroll 16
    for (int k = 0; k < 16; k++) _mm_storeu_si128(d + k, v[k]);
  }
  return end;
}

// The attribute allows AVX instructions in this function alone, so it may run only after cpu_avx()
// has said yes; elsewhere they would fault.
[[gnu::target("avx")]] uint32_t fillavx(uint8_t *to, uint8_t b, uint32_t n) {
  uint32_t end = n & ~255u;
  __m256i v = _mm256_set1_epi8(char(b));
  for (uint32_t i = 0; i < end; i += 256) {
    auto *d = reinterpret_cast<__m256i *>(to + i);
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++) _mm256_storeu_si256(d + k, v);
  }
  return end;
}

uint32_t fillsse(uint8_t *to, uint8_t b, uint32_t n) {
  uint32_t end = n & ~255u;
  __m128i v = _mm_set1_epi8(char(b));
  for (uint32_t i = 0; i < end; i += 256) {
    auto *d = reinterpret_cast<__m128i *>(to + i);
#pragma GCC unroll 16
    for (int k = 0; k < 16; k++) _mm_storeu_si128(d + k, v);
  }
  return end;
}

}  // namespace

void widecopy(uint8_t *to, const uint8_t *from, uint32_t n) {
  uint32_t done = cpu_avx() ? copyavx(to, from, n) : copysse(to, from, n);
  // The tail is at most 255 bytes; when n is a multiple of 256, done equals n and the call is
  // skipped.
  if (done < n) std::memcpy(to + done, from + done, n - done);
}

void widefill(uint8_t *to, uint8_t v, uint32_t n) {
  uint32_t done = cpu_avx() ? fillavx(to, v, n) : fillsse(to, v, n);
  if (done < n) std::memset(to + done, v, n - done);
}

#else

// Without SSE2 the library does the whole job, and memcpy keeps the rule that the ranges must not
// overlap.
void widecopy(uint8_t *to, const uint8_t *from, uint32_t n) { std::memcpy(to, from, n); }
void widefill(uint8_t *to, uint8_t v, uint32_t n) { std::memset(to, v, n); }

#endif

#if defined(__x86_64__) || defined(__i386__)
// Asked once, by the blitter's start.
bool wide_avx2() { return cpu_avx2() && CPU_FEATURE_ACTIVE(POPCNT); }
#else
bool wide_avx2() { return false; }
#endif
