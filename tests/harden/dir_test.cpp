// Damaged directories: a seeded generator of damage and calls (the same
// trial the directory fuzzer runs, see fuzz/dirtrial.h). Every walk ends,
// nothing is written outside the directory's memory, refused calls change
// nothing.
#include "fuzz/dirtrial.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<uint8_t> input(std::mt19937 &rng, int damage) {
  std::vector<uint8_t> in;
  in.push_back(uint8_t(damage));
  std::uniform_int_distribution<int> byte(0, 255);
  for (int k = 0; k < damage; k++) {
    // mostly the first area's entries and the table, sometimes anywhere
    int i = rng() % 4 == 0 ? byte(rng) | byte(rng) << 8 : byte(rng) % 101 + int(rng() % 2) * 101;
    in.push_back(uint8_t(i));
    in.push_back(uint8_t(i >> 8));
    in.push_back(uint8_t(byte(rng)));
  }
  for (int calls = 1 + int(rng() % 6); calls > 0; calls--) {
    in.push_back(uint8_t(rng() % 3));
    in.push_back(uint8_t(rng() % 4 == 0 ? byte(rng) : 1 + rng() % 2));  // area
    in.push_back(uint8_t(byte(rng)));                                   // name
    int size = rng() % 3 == 0 ? byte(rng) | byte(rng) << 8 : 10 + int(rng() % 5000);
    in.push_back(uint8_t(size));
    in.push_back(uint8_t(size >> 8));
    in.push_back(uint8_t(byte(rng)));
    in.push_back(uint8_t(byte(rng)));
  }
  return in;
}

TEST(DamagedDirectory, SeededTrialsKeepTheRules) {
  dirtally t;
  for (uint32_t seed = 1; seed <= 4000; seed++) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> in = input(rng, int(seed % 7));
    ASSERT_TRUE(dirtrial(in.data(), in.size(), t)) << "seed " << seed << ": " << t.fault;
  }
  // The trials reach every outcome: calls that change the directory and
  // calls that are refused.
  EXPECT_GT(t.changed, 800);
  EXPECT_GT(t.refused, 800);
}

// Descriptors pointing outside the directory's memory. Each input damages
// one or two bytes of the area table (index, value) and then asks setentry
// (kind 2) to create or resize; the call must be refused untouched.
TEST(DamagedDirectory, DescriptorsOutsideTheDirectoryAreRefused) {
  struct damage {
    const char *what;
    std::vector<uint8_t> in;
  };
  const uint8_t LUA = 0, END = 6, RESIZE = 1;
  const damage cases[] = {
      // area 12's high byte FF: its address lies past 1 MiB, where 16-bit
      // segments wrap it into low memory
      {"area past the top of memory", {1, 62, 0, 0xFF, 2, 12, LUA, 20, 0, RESIZE, 0}},
      // area 12's high byte 00: an address under the area table
      {"area below the area table", {1, 62, 0, 0x00, 2, 12, LUA, 20, 0, RESIZE, 0}},
      // first free byte and limit past 1 MiB: growing the last area would
      // move the bytes above it round into low memory
      {"limit past the top of memory",
       {2, 88, 0, 0xFF, 98, 0, 0xFF, 2, 15, END, 0x00, 0x10, RESIZE, 0}},
  };
  for (const damage &c : cases) {
    dirtally t;
    ASSERT_TRUE(dirtrial(c.in.data(), c.in.size(), t)) << c.what << ": " << t.fault;
    EXPECT_EQ(t.calls, 1) << c.what;
    EXPECT_EQ(t.refused, 1) << c.what;
  }
}

}  // namespace
