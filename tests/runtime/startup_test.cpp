// PIXVM's start-up when memory is short, run in-process under a small
// heap: no state at all, or a state too small for the libraries (panic).
// Both leave vectors 9 and 4Ah as they were.
#include "launcher/handover.h"
#include "platform/dos.h"
#include "platform/plat.h"
#include "runtime/heap.h"
#include "runtime/lua/luaapi.h"
#include "runtime/pixvm.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

void opendevice() {
  scratchimage();
  plat_hw();
}

// The smallest heap in which a bare Lua state can be made.
uint32_t statefloor() {
  for (uint32_t limit = 256; limit < HEAPSIZE; limit += 16) {
    heapreset(limit);
    lua_State *L = lua_newstate(heaplua, nullptr);
    if (L != nullptr) {
      lua_close(L);
      return limit;
    }
  }
  return 0;
}

// Runs PIXVM's main program under a heap of `limit` bytes, standard output
// sent to standard error so the death test sees both.
[[noreturn]] void runpixvm(uint32_t limit) {
  uint8_t block[6] = {0x00, 0x90, 0x10, 0x00, 0x40, 0x00};
  char arg[HANDOVER_ARGLEN];
  handover_encode(block, arg);
  char name[] = "A:\\PIXVM.EXE";
  char *argv[] = {name, arg, nullptr};
  dup2(2, 1);
  heapreset(limit);
  exit(pixvm(2, argv));
}

class Startup : public ::testing::Test {
 protected:
  farptr v9 = 0, v4a = 0;
  uint32_t floor = 0;
  void SetUp() override {
    // forked, not re-run: the child shares this process's mapping of the image
    GTEST_FLAG_SET(death_test_style, "fast");
    opendevice();
    v9 = getvect(0x09);
    v4a = getvect(0x4A);
    floor = statefloor();
    ASSERT_GT(floor, 0u);
  }
  void expectvectors() {
    EXPECT_EQ(getvect(0x09), v9);
    EXPECT_EQ(getvect(0x4A), v4a);
  }
};

TEST_F(Startup, NoStateEndsWithStatusZeroAndNoWait) {
  plat_sync();
  uint64_t t0 = plat_hw()->now;
  EXPECT_EXIT(runpixvm(floor - 16), ::testing::ExitedWithCode(0),
              "^le segment\n-28672:16cannot create state: not enough memory");
  EXPECT_LT(plat_hw()->now - t0, 100000000u);  // the child's device time, under 0.1 s
  expectvectors();
}

TEST_F(Startup, LibrariesThatDoNotFitPanic) {
  EXPECT_EXIT(runpixvm(floor + 64), ::testing::ExitedWithCode(1),
              "^le segment\n-28672:16PANIC: unprotected error in call to Lua API \\(ERR\\)\n");
  expectvectors();
}

}  // namespace
