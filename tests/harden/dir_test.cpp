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

}  // namespace
