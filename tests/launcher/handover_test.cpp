// The hand-over block through a real exec: every byte value in every
// position reaches the other program unchanged, and a bad argument is
// refused rather than read.
#include "launcher/handover.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Runs the stand-in with argv[1] = arg (or none when arg is null).
runresult exec_echo(const char *arg) {
  if (arg == nullptr) return runprog({HANDOVER_ECHO});
  return runprog({HANDOVER_ECHO, arg});
}

std::string decimal(const uint8_t b[6]) {
  char s[64];
  snprintf(s, sizeof s, "%d %d %d %d %d %d\n", b[0], b[1], b[2], b[3], b[4], b[5]);
  return s;
}

TEST(Handover, EveryByteValueInEveryPositionSurvivesAnExec) {
  for (int v = 0; v < 256; v++) {
    uint8_t block[6];
    for (int j = 0; j < 6; j++) block[j] = uint8_t(v + 43 * j);
    char arg[HANDOVER_ARGLEN];
    handover_encode(block, arg);
    runresult r = exec_echo(arg);
    ASSERT_EQ(r.status, 0) << "value " << v;
    ASSERT_EQ(r.out, decimal(block)) << "value " << v;
  }
}

TEST(Handover, BlocksOfShellAndArgumentCharacters) {
  const uint8_t blocks[][6] = {
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x20, 0x09, 0x09, 0x00, 0x34, 0x11},  // segment 0920h, offset 9 (the tab)
      {0x22, 0x27, 0x10, 0x00, 0x0D, 0x3D},  // quotes, offset 16 and its zero high byte
      {0x3D, 0x0D, 0x01, 0x00, 0xFF, 0xFF},
      {0x5C, 0x2A, 0x3F, 0x24, 0x0A, 0x00},  // backslash, *, ?, $, newline
  };
  for (const auto &b : blocks) {
    char arg[HANDOVER_ARGLEN];
    handover_encode(b, arg);
    EXPECT_EQ(strlen(arg), size_t(HANDOVER_ARGLEN - 1));
    runresult r = exec_echo(arg);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, decimal(b));
  }
}

TEST(Handover, MissingOrMalformedArgumentIsRefused) {
  const char *bad[] = {"",
                       "09200900341",
                       "0920090034112",
                       "0920090034G1",
                       "0920 900341",
                       "0x2009003411",
                       "-92009003411",
                       "092009003411\n"};
  for (const char *arg : bad) {
    uint8_t block[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(handover_decode(arg, block), -1) << '"' << arg << '"';
    const uint8_t same[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::memcmp(block, same, 6), 0) << '"' << arg << '"';
    EXPECT_EQ(exec_echo(arg).status, 3) << '"' << arg << '"';
  }
  uint8_t block[6];
  EXPECT_EQ(handover_decode(nullptr, block), -1);
  EXPECT_EQ(exec_echo(nullptr).status, 3);
  // both cases of the letter digits are read
  ASSERT_EQ(handover_decode("aBcDeF012345", block), 0);
  const uint8_t want[6] = {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45};
  EXPECT_EQ(std::memcmp(block, want, 6), 0);
}

}  // namespace
