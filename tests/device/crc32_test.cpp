// The reports' CRC-32 against zlib's, on every path: folded 256 or 64
// bytes a round, and through zlib for lengths that do not fold; with and
// without the copy made on the way.
#include "device/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

// One row of the table: parts buffers of n bytes each, whose CRC continues from start; copy
// chooses whether crc32_of also gets destinations or a null pointer.
struct crccase {
  const char *name;
  size_t parts, n;
  uint32_t start;  // the CRC continued
  bool copy;
};

const crccase crccases[] = {
    {"ThreePlanes", 3, 1024, 0, false},
    {"ThreePlanesCopied", 3, 1024, 0, true},
    {"OnePartOf64", 1, 64, 0, false},
    {"OnePartOf256", 1, 256, 0, true},
    {"TwoPartsOf768Continued", 2, 768, 0x0BADF00D, true},
    {"ThreePartsOf192", 3, 192, 0, true},
    {"TwoPartsOf128Continued", 2, 128, 0x12345678, true},
    {"OnePartOf4096Continued", 1, 4096, 0xFFFFFFFF, false},
    {"LengthThatDoesNotFold", 3, 100, 0, true},
    {"ShorterThanARound", 2, 48, 7, false},
    {"EmptyParts", 3, 0, 0xDEADBEEF, true},
    {"NoParts", 0, 64, 0x5A5A5A5A, false},
};

class Crc32 : public testing::TestWithParam<crccase> {};

TEST_P(Crc32, IsZlibsCrcOfThePartsOneAfterAnother) {
  const crccase &c = GetParam();
  // The seed depends on the sizes alone, so a failure repeats, and both ThreePlanes cases (1024 *
  // 31 + 3 = 31747) check the same bytes with and without the copy.
  std::mt19937 rng(unsigned(c.n * 31 + c.parts));
  for (int round = 0; round < 50; round++) {
    // The spare byte keeps data() non-null when n is 0; zlib answers a null buffer with its
    // initial value, which would lose start.
    std::vector<std::vector<uint8_t>> data(c.parts, std::vector<uint8_t>(c.n + 1));
    std::vector<std::vector<uint8_t>> copies(c.parts, std::vector<uint8_t>(c.n + 1, 0xEE));
    std::vector<const uint8_t *> parts;
    std::vector<uint8_t *> to;
    uLong want = c.start;
    for (size_t j = 0; j < c.parts; j++) {
      for (uint8_t &b : data[j]) b = uint8_t(rng() & 0xFF);
      // Round 0 is all zeros, which still differ from the 0xEE in copies, so a skipped copy shows.
      if (round == 0) std::fill(data[j].begin(), data[j].end(), uint8_t(0));
      parts.push_back(data[j].data());
      to.push_back(copies[j].data());
      // Each part continues the CRC of the one before; with no parts or empty ones, want stays
      // start.
      want = crc32(want, data[j].data(), uInt(c.n));
    }
    uint32_t got = crc32_of(c.start, parts.data(), c.parts, c.n, c.copy ? to.data() : nullptr);
    ASSERT_EQ(got, uint32_t(want)) << "round " << round;
    for (size_t j = 0; j < c.parts && c.copy; j++) {
      ASSERT_TRUE(std::equal(data[j].begin(), data[j].begin() + long(c.n), copies[j].begin()))
          << "part " << j;
      // Index n is the spare byte, still 0xEE unless the copy ran long.
      ASSERT_EQ(copies[j][c.n], 0xEE) << "a byte past part " << j << " was written";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Crc32, testing::ValuesIn(crccases),
                         [](const testing::TestParamInfo<crccase> &i) {
                           return std::string(i.param.name);
                         });

}  // namespace
