// The number conversions' fast paths against their plain forms: the 16-bit
// integer conversion against the low 16 bits of the 32-bit one, and number
// to text against sprintf's "%g", over every whole number the fast paths
// take and their edges, fractions, huge values, -0, NaN and the infinities.
#include "runtime/lua/pixnum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Floats around each edge of the fast paths, and values far off them.
std::vector<float> edgecases() {
  std::vector<float> v;
  for (float e : {0.0f, 32767.0f, 32768.0f, 65535.0f, 65536.0f, 999999.0f, 1000000.0f,
                  2147483648.0f, 16777216.0f}) {
    for (float x : {e, -e}) {
      float a = x, b = x;
      for (int i = 0; i < 40; i++) {
        v.push_back(a);
        v.push_back(b);
        a = std::nextafter(a, INFINITY);
        b = std::nextafter(b, -INFINITY);
      }
    }
  }
  for (float x : {0.5f,
                  -0.5f,
                  0.999f,
                  -32768.5f,
                  -32769.0f,
                  32767.9f,
                  1e-5f,
                  1.0f / 3.0f,
                  123456.5f,
                  -999999.5f,
                  3e9f,
                  -3e9f,
                  1e30f,
                  -1e30f,
                  std::numeric_limits<float>::max(),
                  std::numeric_limits<float>::denorm_min(),
                  INFINITY,
                  -INFINITY,
                  NAN,
                  -0.0f})
    v.push_back(x);
  return v;
}

// What the conversion gives without its fast path.
int16_t plaintoint16(float x) { return pix_sign16(uint16_t(pix_touint32(x))); }

TEST(NumberConversion, SixteenBitMatchesTheLowHalfOfTheThirtyTwoBit) {
  for (int32_t i = -70000; i <= 70000; i++) {
    float x = float(i);
    ASSERT_EQ(pix_toint16(x), plaintoint16(x)) << "x = " << i;
    ASSERT_EQ(pix_toint16(x + 0.25f), plaintoint16(x + 0.25f)) << "x = " << i << ".25";
  }
  for (float x : edgecases()) ASSERT_EQ(pix_toint16(x), plaintoint16(x)) << "x = " << x;
  EXPECT_EQ(pix_toint16(32768.0f), -32768);
  EXPECT_EQ(pix_toint16(-32768.9f), -32768);
  EXPECT_EQ(pix_toint16(-32769.0f), 32767);
  EXPECT_EQ(pix_toint16(65537.0f), 1);
}

void expectlikeprintf(float x) {
  char want[64], got[64];
  std::memset(got, 'z', sizeof got);
  int n = std::snprintf(want, sizeof want, "%g", double(x));
  int len = pix_numtostr(got, x);
  ASSERT_STREQ(got, want) << "x = " << double(x);
  ASSERT_EQ(len, n) << "x = " << double(x);
}

TEST(NumberConversion, TextIsWhatPercentGWrites) {
  for (int32_t i = -1000100; i <= 1000100; i++) expectlikeprintf(float(i));
  for (int32_t i = -2000; i <= 2000; i++) expectlikeprintf(float(i) / 8.0f);
  for (float x : edgecases()) expectlikeprintf(x);
}

}  // namespace
