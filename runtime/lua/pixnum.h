/*
** pixnum.h: the number conversions of the device's Lua.
**
** lua_Number is a 32-bit float and the device's int has 16 bits.  Every
** conversion of a number to an integer goes through these functions, in
** the VM, in the chunk writer and in the device library, so that all of
** them agree and none has undefined behaviour, whatever the float.
**
** Written as C so that Lua's own C sources can use it through luaconf.h.
*/
#ifndef pixnum_h
#define pixnum_h

#include <math.h>
#include <stdint.h>
#include <stdio.h>

/*
** Low 32 bits of x truncated toward zero, as two's complement.
** Finite values of any size wrap around modulo 2^32 (a float at or beyond
** 2^31 in magnitude is a whole multiple of 256, so fmodf reduces it
** exactly); NaN and the infinities give 0.
*/
static inline uint32_t pix_touint32(float x) {
  float r;
  if (x > -2147483648.0f && x < 2147483648.0f) return (uint32_t)(int32_t)x;
  if (x != x || isinf(x)) return 0;
  r = fmodf(x, 4294967296.0f);
  return r >= 0.0f ? (uint32_t)r : 0u - (uint32_t)(-r);
}

/* Two's complement reading of a 16-bit or 32-bit pattern, without relying
   on the compiler's choice for out-of-range signed conversions. */
static inline int16_t pix_sign16(uint16_t u) {
  return u < 0x8000u ? (int16_t)u : (int16_t)((int32_t)u - 65536);
}

static inline int32_t pix_sign32(uint32_t u) {
  return u < 0x80000000u ? (int32_t)u : (int32_t)(u - 0x80000000u) - INT32_MAX - 1;
}

/* x truncated toward zero to a 32-bit signed integer (wrap-around; NaN
   and infinities give 0). */
static inline int32_t pix_toint32(float x) { return pix_sign32(pix_touint32(x)); }

/* x truncated toward zero to the device's 16-bit int: the low 16 bits of
   the truncated value (so 32768 reads -32768 and 65537 reads 1); NaN and
   infinities give 0. */
static inline int16_t pix_toint16(float x) {
  if (x > -32769.0f && x < 32768.0f) /* already in range: the common case */
    return (int16_t)x;
  if (x > -2147483648.0f && x < 2147483648.0f) return pix_sign16((uint16_t)(uint32_t)(int32_t)x);
  return pix_sign16((uint16_t)pix_touint32(x));
}

/*
** The text of x as "%g" writes it, into s (at least 32 bytes); its length.
** A whole number below a million in magnitude is written as its digits
** directly, which is what "%g" gives for it (-0 keeps its sign, so it goes
** to sprintf); anything else goes to sprintf.
*/
static inline int pix_numtostr(char *s, float x) {
  char digits[8];
  int n = 0, len = 0;
  int32_t v;
  uint32_t u;
  if (!(x > -1000000.0f && x < 1000000.0f) || (x == 0.0f && signbit(x)))
    return sprintf(s, "%g", (double)x);
  v = (int32_t)x;
  if ((float)v != x) return sprintf(s, "%g", (double)x);
  u = v < 0 ? (uint32_t)(-v) : (uint32_t)v;
  do {
    digits[n++] = (char)('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) s[len++] = '-';
  while (n > 0) s[len++] = digits[--n];
  s[len] = '\0';
  return len;
}

/*
** a % b: both operands truncated toward zero to 32-bit integers, then C's
** remainder (its sign is the sign of a).  With a zero divisor the device's
** division traps; here the result is NaN, as a % 0 gives in a standard
** Lua.  A divisor of -1 always leaves 0, and answering it directly avoids
** the overflow of INT32_MIN % -1.
*/
static inline float pix_nummod(float a, float b) {
  int32_t x = pix_toint32(a), y = pix_toint32(b);
  if (y == 0) return NAN;
  if (y == -1) return 0.0f;
  return (float)(x % y);
}

/*
** a ^ b: only the low 8 bits of the exponent's 16-bit truncation count,
** giving n from 0 to 255; the result is 1 for n = 0, else a multiplied by
** itself n times (n - 1 single-precision multiplications).
*/
static inline float pix_numpow(float a, float b) {
  unsigned n = (unsigned)(uint16_t)pix_toint16(b) & 0xffu;
  float r = a;
  if (n == 0) return 1.0f;
  while (--n > 0) r *= a;
  return r;
}

#endif
