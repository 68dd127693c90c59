// The bounded heap: room, exhaustion, reuse of freed blocks, the integrity
// of every live block under a long random workload, the device figure of
// the room, and, in the sanitizer build, poisoned bytes between blocks.
#include "runtime/heap.h"
#include "runtime/host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <vector>

namespace {

class Heap : public ::testing::Test {
 protected:
  void SetUp() override { heapreset(HEAPSIZE); }
};

TEST_F(Heap, AllocationPastTheBoundFailsAndEverythingComesBack) {
  heapreset(20000);
  std::vector<void *> blocks;
  while (void *p = heapalloc(1000)) {
    std::memset(p, 0xAB, 1000);
    blocks.push_back(p);
    ASSERT_LT(blocks.size(), 21u) << "the heap grew past its bound";
  }
  EXPECT_GE(blocks.size(), 18u);
  EXPECT_LT(heaproom(), 1000u);
  EXPECT_EQ(heapalloc(20001), nullptr);
  for (void *p : blocks) heapfree(p);
  EXPECT_EQ(heaptop(), 0u);
  EXPECT_EQ(heapused(), 0u);
  EXPECT_EQ(heaproom(), 20000u);
  EXPECT_NE(heapalloc(19000), nullptr);
}

TEST_F(Heap, RoomCountsOnlyTheTopAndFreedNeighboursGiveItBack) {
  uint32_t room0 = heaproom();
  void *a = heapalloc(100);
  uint32_t afterA = heaproom();
  void *b = heapalloc(200);
  void *c = heapalloc(300);
  uint32_t full = heaproom();
  ASSERT_TRUE(a && b && c);

  heapfree(b);  // a hole inside: the top does not move
  EXPECT_EQ(heaproom(), full);
  void *b2 = heapalloc(200);  // first fit takes the hole again
  EXPECT_EQ(b2, b);
  EXPECT_EQ(heaproom(), full);

  heapfree(b2);
  heapfree(c);  // c merges with the hole before it and both go back to the top
  EXPECT_EQ(heaproom(), afterA);
  heapfree(a);
  EXPECT_EQ(heaproom(), room0);
}

TEST_F(Heap, ReallocKeepsContentsAndLeavesTheBlockOnFailure) {
  heapreset(4096);
  auto *p = static_cast<uint8_t *>(heaprealloc(nullptr, 10));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 10; i++) p[i] = uint8_t(i + 1);
  void *fence = heapalloc(16);  // p can no longer grow into the top
  auto *q = static_cast<uint8_t *>(heaprealloc(p, 1000));
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p);
  for (int i = 0; i < 10; i++) EXPECT_EQ(q[i], i + 1);
  q[999] = 0x5A;

  EXPECT_EQ(heaprealloc(q, 5000), nullptr);
  EXPECT_EQ(q[0], 1);
  EXPECT_EQ(q[999], 0x5A);

  EXPECT_EQ(heaprealloc(q, 4), q);  // shrinking never moves
  EXPECT_EQ(q[3], 4);
  EXPECT_EQ(heaprealloc(q, 0), nullptr);
  heapfree(fence);
  EXPECT_EQ(heapused(), 0u);
  EXPECT_EQ(heaptop(), 0u);
}

TEST_F(Heap, LuaAllocatorFreesOnZeroAndReallocatesOtherwise) {
  auto *p = static_cast<char *>(heaplua(nullptr, nullptr, 0, 24));
  ASSERT_NE(p, nullptr);
  std::strcpy(p, "twenty-three characters");
  p = static_cast<char *>(heaplua(nullptr, p, 24, 500));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "twenty-three characters");
  EXPECT_EQ(heaplua(nullptr, p, 500, 0), nullptr);
  EXPECT_EQ(heapused(), 0u);
  EXPECT_EQ(heaplua(nullptr, nullptr, 0, size_t(HEAPSIZE) + 1), nullptr);
}

// Scripts are shown the room in device bytes: the whole arena stands for
// the device's 49152, so the figure is half the host's room, falls with
// every block taken from the top and is nearly 0 where requests fail.
TEST_F(Heap, DeviceRoomIsHalfTheHostRoomAndFallsToNothing) {
  EXPECT_EQ(devroom(), 49152u);
  uint32_t last = devroom();
  while (heapalloc(1000) != nullptr) {
    EXPECT_EQ(devroom(), heaproom() / 2);
    EXPECT_LT(devroom(), last);
    last = devroom();
  }
  while (heapalloc(8) != nullptr) {}
  EXPECT_LT(devroom(), 8u);
  heapreset(20000);  // a smaller arena shows less, never more
  EXPECT_EQ(devroom(), 10000u);
}

// Random allocations, resizes and frees; each live block carries its own
// byte pattern, so a block handed out twice or a merge that swallows a live
// neighbour shows up as a changed pattern.
TEST_F(Heap, RandomWorkloadKeepsEveryLiveBlockIntact) {
  struct live {
    uint8_t *p;
    uint32_t n;
    uint8_t tag;
  };
  std::mt19937 rng(12345);
  auto rnd = [&rng](uint32_t m) { return uint32_t(rng() % m); };
  std::vector<live> blocks;
  uint8_t nexttag = 1;
  auto fill = [](const live &b) { std::memset(b.p, b.tag, b.n); };
  auto intact = [](const live &b) {
    for (uint32_t i = 0; i < b.n; i++)
      if (b.p[i] != b.tag) return false;
    return true;
  };
  int failures = 0;
  for (int step = 0; step < 20000; step++) {
    uint32_t r = rnd(10);
    if (r < 5 || blocks.empty()) {
      uint32_t n = 1 + rnd(rnd(8) == 0 ? 3000 : 120);
      auto *p = static_cast<uint8_t *>(heapalloc(n));
      if (p == nullptr) {
        failures++;
        continue;
      }
      blocks.push_back({p, n, nexttag++});
      fill(blocks.back());
    } else {
      size_t i = rnd(uint32_t(blocks.size()));
      ASSERT_TRUE(intact(blocks[i])) << "step " << step;
      if (r < 8) {
        heapfree(blocks[i].p);
        blocks[i] = blocks.back();
        blocks.pop_back();
      } else {
        uint32_t n = 1 + rnd(2000);
        auto *p = static_cast<uint8_t *>(heaprealloc(blocks[i].p, n));
        if (p == nullptr) {
          failures++;
          continue;
        }
        uint32_t kept = n < blocks[i].n ? n : blocks[i].n;
        for (uint32_t k = 0; k < kept; k++) ASSERT_EQ(p[k], blocks[i].tag) << "step " << step;
        blocks[i] = {p, n, nexttag++};
        fill(blocks[i]);
      }
    }
    if (step % 500 == 0) {
      for (const live &b : blocks) ASSERT_TRUE(intact(b)) << "step " << step;
    }
  }
  EXPECT_GT(failures, 0) << "the workload never reached the bound";
  for (const live &b : blocks) {
    ASSERT_TRUE(intact(b));
    heapfree(b.p);
  }
  EXPECT_EQ(heapused(), 0u);
  EXPECT_EQ(heaptop(), 0u);
}

// Holes of given sizes (in 8-byte granules, header included) at rising
// addresses, each followed by a live fence, then requests in turn: each
// must come from the lowest hole that holds it, its tail handed out and
// the front left as a smaller hole (taken whole when less than 2 granules
// would be left), or from the top when none holds it. Many holes share 64
// granules, or lie thousands apart, and shrinking holes leave what is
// known of the largest free block in their part of the arena too high.
struct holecase {
  const char *name;
  std::vector<uint32_t> holes;
  uint32_t fence;                  // granules of live block after each hole
  std::vector<uint32_t> requests;  // granules
};

void PrintTo(const holecase &c, std::ostream *os) { *os << c.name; }

const holecase holecases[] = {
    {"small_request_passes_smaller_holes", {3, 5, 15, 16, 40}, 2, {6, 6, 6, 6, 6, 6, 6, 6}},
    {"a_small_request_fits_a_large_hole", {3, 14, 16}, 2, {15, 15}},
    {"a_large_request_passes_smaller_holes", {15, 15, 17, 20}, 2, {16, 16, 16}},
    {"exact_fits_take_the_hole_whole", {4, 7, 7, 9}, 2, {7, 7, 7, 7}},
    {"a_one_granule_rest_stays_in_the_block", {8, 8}, 2, {7, 7, 7}},
    {"a_large_hole_shrinks_into_the_small_sizes",
     {2, 60},
     2,
     {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
    {"holes_far_apart", {4, 6, 30, 12, 100, 13}, 700, {11, 11, 11, 11, 11, 11, 11, 11, 11, 11}},
    {"large_requests_over_far_holes", {40, 16, 300, 90, 120}, 1500, {64, 64, 64, 64, 64, 64, 64}},
    {"no_hole_holds_it", {3, 4, 5}, 9, {6, 6}},
    {"the_last_of_many_close_holes", {2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 9, 40}, 2, {9, 9, 9}},
    {"a_shrunk_hole_is_passed_then_filled", {30, 40}, 100, {20, 25, 10, 9}},
    {"a_shrunk_far_hole_is_passed_then_filled", {4, 30, 40}, 1500, {20, 25, 10, 30, 10}},
};

class Holes : public ::testing::TestWithParam<holecase> {};

TEST_P(Holes, EachRequestTakesTheLowestHoleThatHoldsIt) {
  const holecase &c = GetParam();
  heapreset(HEAPSIZE);
  struct hole {
    uint8_t *at;
    uint32_t size;
  };
  std::vector<hole> model;
  for (uint32_t h : c.holes) {
    auto *p = static_cast<uint8_t *>(heapalloc(h * 8 - 8));
    ASSERT_NE(heapalloc(c.fence * 8 - 8), nullptr);
    model.push_back({p - 8, h});
  }
  for (const hole &h : model) heapfree(h.at + 8);
  for (size_t i = 0; i < c.requests.size(); i++) {
    uint32_t r = c.requests[i];
    uint8_t *want = const_cast<uint8_t *>(heaparena()) + heaptop();  // the top
    for (hole &h : model)
      if (h.size >= r) {
        uint32_t rest = h.size - r >= 2 ? h.size - r : 0;
        want = h.at + rest * 8;
        h.size = rest;
        break;
      }
    EXPECT_EQ(static_cast<uint8_t *>(heapalloc(r * 8 - 8)), want + 8) << "request " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Holes, ::testing::ValuesIn(holecases),
                         [](const ::testing::TestParamInfo<holecase> &i) { return i.param.name; });

// A block that ends the arena merges with the free block below it like
// any other, and the top comes down to that block's start.
TEST_F(Heap, TheBlockAtTheEndOfTheArenaMergesWhenFreed) {
  std::vector<void *> blocks;
  while (void *p = heapalloc(1016)) blocks.push_back(p);  // 1 KB blocks fill it exactly
  ASSERT_EQ(blocks.size(), HEAPSIZE / 1024);
  EXPECT_EQ(heaproom(), 0u);
  heapfree(blocks[blocks.size() - 3]);
  heapfree(blocks.back());
  EXPECT_EQ(heaptop(), HEAPSIZE - 1024);
  heapfree(blocks[blocks.size() - 2]);
  EXPECT_EQ(heaptop(), HEAPSIZE - 3 * 1024);
  EXPECT_EQ(heapalloc(3 * 1024 - 8), blocks[blocks.size() - 3]);
}

#if PIXHEAP_POISON
// In the sanitizer build every arena byte but those asked for is poisoned:
// each case makes two neighbouring blocks of 20 bytes (24 with the
// rounding, then the next block's 8-byte header) and touches one byte it
// does not own, which must be reported. Placement is as in every build.
struct straycase {
  const char *name;
  void (*touch)(volatile uint8_t *a, volatile uint8_t *b);
};

void PrintTo(const straycase &c, std::ostream *os) { *os << c.name; }

const straycase strays[] = {
    {"one_past_the_end", [](volatile uint8_t *a, volatile uint8_t *) { a[20] = 1; }},
    {"into_the_rounding", [](volatile uint8_t *a, volatile uint8_t *) { a[23] = 1; }},
    {"into_the_next_header", [](volatile uint8_t *a, volatile uint8_t *) { a[26] = 1; }},
    {"read_before_the_start", [](volatile uint8_t *, volatile uint8_t *b) { (void)b[-1]; }},
    {"read_a_freed_block",
     [](volatile uint8_t *, volatile uint8_t *b) {
       heapfree(const_cast<uint8_t *>(b));
       (void)b[0];
     }},
    {"above_the_top", [](volatile uint8_t *, volatile uint8_t *b) { b[40] = 1; }},
    {"past_a_shrunk_block",
     [](volatile uint8_t *a, volatile uint8_t *) {
       heaprealloc(const_cast<uint8_t *>(a), 4);
       a[4] = 1;
     }},
    {"the_old_place_of_a_moved_block",
     [](volatile uint8_t *a, volatile uint8_t *) {
       void *q = heaprealloc(const_cast<uint8_t *>(a), 200);
       if (q != a) (void)a[0];
     }},
};

class Stray : public ::testing::TestWithParam<straycase> {};

void twoblocks(volatile uint8_t *&a, volatile uint8_t *&b) {
  heapreset(HEAPSIZE);
  a = static_cast<uint8_t *>(heapalloc(20));
  b = static_cast<uint8_t *>(heapalloc(20));
}

TEST_P(Stray, AnAccessOutsideTheBytesAskedForIsReported) {
  volatile uint8_t *a, *b;
  twoblocks(a, b);
  ASSERT_EQ(b - a, 32) << "the blocks are neighbours";
  for (volatile uint8_t *p : {a, a + 19, b, b + 19}) *p = 7;  // the bytes asked for are free to use
  EXPECT_DEATH(
      {
        twoblocks(a, b);
        GetParam().touch(a, b);
      },
      "AddressSanitizer: use-after-poison");
}

INSTANTIATE_TEST_SUITE_P(Poisoned, Stray, ::testing::ValuesIn(strays),
                         [](const ::testing::TestParamInfo<straycase> &i) { return i.param.name; });
#endif

}  // namespace
