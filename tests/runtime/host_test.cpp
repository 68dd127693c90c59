// clockwait and the vector hooks, in-process on a scratch device image in
// virtual time, where the test sets the time of day.
#include "runtime/host.h"

#include "device/image.h"
#include "platform/dos.h"
#include "platform/plat.h"
#include "tests/support/testsupport.h"

#include <cctype>
#include <gtest/gtest.h>

namespace {

// The scratch device, opened on first use.
hwpage *device() {
  scratchimage();
  return plat_hw();
}

uint64_t devicenow() {
  plat_sync();
  return device()->now;
}

// Makes the time of day read `tod` hundredths since midnight from now on.
void settime(uint32_t tod) {
  hwpage *hw = device();
  uint32_t passed = uint32_t(devicenow() / 10000000u);
  hw->todstart = tod - passed;
}

constexpr uint32_t hms(uint32_t h, uint32_t m, uint32_t s, uint32_t cs) {
  return ((h * 60 + m) * 60 + s) * 100 + cs;
}

struct waitcase {
  const char *what;
  uint32_t start;  // time of day at the call
  uint16_t n;
};

class ClockWait : public ::testing::TestWithParam<waitcase> {};

// A wait lasts its 2n hundredths of device time, give or take the clock's
// granularity; it polls in its last hundredths, so it never oversleeps by a
// whole tick (1.5625 hundredths).
TEST_P(ClockWait, LastsTwoHundredthsPerUnit) {
  const waitcase &c = GetParam();
  ASSERT_EQ(device()->clockmode, CLOCK_VIRTUAL);
  settime(c.start);
  uint64_t t0 = devicenow();
  device()->until = t0 + 60000000000u;  // a wait that never ends stops the test at 60 s
  clockwait(c.n);
  uint64_t ms = (devicenow() - t0) / 1000000u;
  uint64_t want = 20u * c.n;
  EXPECT_GE(ms, want - (want >= 10 ? 10 : want)) << c.what;
  EXPECT_LE(ms, want + 10) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Waits, ClockWait,
    ::testing::Values(waitcase{"start-up wait", hms(10, 20, 30, 0), 300},
                      waitcase{"short wait", hms(10, 20, 30, 55), 3},
                      waitcase{"across the turn of an hour", hms(13, 59, 59, 50), 100},
                      waitcase{"error wait across midnight", hms(23, 59, 55, 0), 1000},
                      waitcase{"no wait", hms(8, 0, 0, 0), 0}),
    [](const ::testing::TestParamInfo<waitcase> &i) {
      std::string name;
      for (const char *p = i.param.what; *p; p++)
        if (isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

TEST(ClockWait, ZeroReturnsAfterOneMoreReadingWithoutHalting) {
  settime(hms(9, 0, 0, 0));
  uint32_t ticks = device()->ticks;
  uint64_t t0 = devicenow();
  clockwait(0);
  EXPECT_LT(devicenow() - t0, TICK_NS);
  EXPECT_EQ(device()->ticks, ticks);
}

TEST(Vectors, HookedToVectorFFAndPutBack) {
  device();
  farptr v9 = getvect(0x09), v4a = getvect(0x4A), vff = getvect(0xFF);
  ASSERT_NE(v9, vff);
  ASSERT_NE(v4a, vff);
  hookvectors();
  EXPECT_EQ(getvect(0x09), vff);
  EXPECT_EQ(getvect(0x4A), vff);
  EXPECT_EQ(getvect(0xFF), vff);
  unhookvectors();
  EXPECT_EQ(getvect(0x09), v9);
  EXPECT_EQ(getvect(0x4A), v4a);
}

}  // namespace
