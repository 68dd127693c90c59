// The script heap against the reference first fit: long traces of
// allocations, resizes and frees of many sizes, run to exhaustion again and
// again, must give every block the same address and fail at the same
// requests in both, so placement and the point where "ERR" comes are those
// of the plain list walk.
#include "runtime/heap.h"
#include "runtime/host.h"
#include "runtime/lua/luaapi.h"
#include "tests/runtime/firstfit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Offset of a block in its arena, or -1 for a failed request.
long offsetin(const void *p, const uint8_t *base) {
  return p == nullptr ? -1 : long(static_cast<const uint8_t *>(p) - base);
}

// Both heaps side by side; every call goes to both and is compared. Once
// they differ, the reference is no longer called: the pointers it would be
// given are not its own.
struct pair {
  long step = 0;
  std::string mismatch;  // the first difference seen

  void reset(uint32_t limit) {
    heapreset(limit);
    firstfit::reset(limit);
  }
  void *refof(void *p) const {
    return p == nullptr ? nullptr
                        : const_cast<uint8_t *>(firstfit::arena()) + offsetin(p, heaparena());
  }
  void check(const char *op, const void *mine, const void *theirs) {
    step++;
    if (apart()) return;
    long a = offsetin(mine, heaparena()), b = offsetin(theirs, firstfit::arena());
    if (a != b || heaptop() != firstfit::top() || heapused() != firstfit::used() ||
        heaproom() != firstfit::room())
      mismatch = "step " + std::to_string(step) + " " + op + ": offset " + std::to_string(a) +
                 " vs " + std::to_string(b) + ", top " + std::to_string(heaptop()) + " vs " +
                 std::to_string(firstfit::top()) + ", used " + std::to_string(heapused()) + " vs " +
                 std::to_string(firstfit::used());
  }
  bool apart() const { return !mismatch.empty(); }
  void *alloc(uint32_t n) {
    void *p = heapalloc(n);
    check("alloc", p, apart() ? nullptr : firstfit::alloc(n));
    return p;
  }
  void release(void *p) {
    void *r = refof(p);
    heapfree(p);
    if (!apart()) firstfit::release(r);
    check("free", nullptr, nullptr);
  }
  void *realloc(void *p, uint32_t n) {
    void *r = refof(p);
    void *q = heaprealloc(p, n);
    void *rq = apart() ? nullptr : firstfit::realloc(r, n);
    // a failed resize keeps the block: compare where it stays
    check("realloc", q != nullptr || n == 0 ? q : p, rq != nullptr || n == 0 ? rq : r);
    return q;
  }
};

pair both;

// A kind of workload: how request sizes are drawn, and the mix of calls.
struct tracecase {
  const char *name;
  uint32_t limit;     // bytes of arena (odd values test the rounding at the top)
  uint32_t small;     // most requests are 1..small bytes
  uint32_t large;     // one in eight is 1..large bytes
  int allocs, frees;  // out of 10; the rest are resizes
  uint32_t grow;      // resizes ask for up to this many bytes
  unsigned seed;
};

void PrintTo(const tracecase &c, std::ostream *os) { *os << c.name; }

const tracecase traces[] = {
    {"lua_like", HEAPSIZE, 120, 3000, 5, 3, 2000, 1},
    {"small_blocks_tight", 6000, 40, 64, 5, 4, 48, 2},
    {"large_blocks", HEAPSIZE, 2000, 30000, 4, 3, 20000, 3},
    {"resize_heavy", 40000, 200, 4000, 3, 2, 6000, 4},
    {"odd_limit", 20003, 100, 1500, 5, 3, 900, 5},
    {"free_heavy", 30000, 300, 2000, 6, 4, 1000, 6},
};

class Replay : public ::testing::TestWithParam<tracecase> {};

// 200000 calls; live blocks are freed or resized at random, and every
// 25000 calls everything is dropped and the arena shrinks or grows.
TEST_P(Replay, EveryAddressAndEveryFailureAsTheReference) {
  const tracecase &c = GetParam();
  std::mt19937 rng(c.seed);
  auto rnd = [&rng](uint32_t m) { return uint32_t(rng() % m); };
  both = pair{};
  both.reset(c.limit);
  std::vector<void *> live;
  int failed = 0;
  for (int i = 0; i < 200000 && !both.apart(); i++) {
    if (i % 25000 == 24999) {
      for (void *p : live) both.release(p);
      live.clear();
      ASSERT_EQ(heaptop(), 0u);
      both.reset(c.limit - rnd(c.limit / 4));
      continue;
    }
    uint32_t r = rnd(10);
    if (r < uint32_t(c.allocs) || live.empty()) {
      uint32_t n = 1 + rnd(rnd(8) == 0 ? c.large : c.small);
      if (void *p = both.alloc(n))
        live.push_back(p);
      else
        failed++;
    } else {
      size_t k = rnd(uint32_t(live.size()));
      if (r < uint32_t(c.allocs + c.frees)) {
        both.release(live[k]);
        live[k] = live.back();
        live.pop_back();
      } else if (void *q = both.realloc(live[k], 1 + rnd(c.grow))) {
        live[k] = q;
      } else {
        failed++;
      }
    }
  }
  EXPECT_EQ(both.mismatch, "");
  EXPECT_GT(failed, 100) << "the trace never ran out of room";
}

INSTANTIATE_TEST_SUITE_P(Traces, Replay, ::testing::ValuesIn(traces),
                         [](const ::testing::TestParamInfo<tracecase> &i) { return i.param.name; });

// The allocator Lua is given: each request goes to both heaps.
void *dual(void *, void *ptr, size_t osize, size_t nsize) {
  void *r = both.refof(ptr);
  void *p = heaplua(nullptr, ptr, osize, nsize);
  void *rp = both.apart() ? nullptr : firstfit::lua(nullptr, r, osize, nsize);
  if (nsize == 0)
    both.check("lua free", nullptr, nullptr);
  else
    both.check("lua", p != nullptr ? p : ptr, rp != nullptr ? rp : r);
  return p;
}

// Strings built by concatenation and tables made and dropped while the
// collector runs, until memory runs out.
int churn(lua_State *L) {
  lua_settop(L, 0);
  lua_createtable(L, 0, 0);  // survivors, replaced in turn
  lua_pushliteral(L, "");    // a string that grows
  for (int i = 0;; i++) {
    lua_pushfstring(L, "k%d.%d", i, i % 7);
    lua_concat(L, 2);
    if (i % 10 == 0) {
      lua_pop(L, 1);
      lua_pushliteral(L, "");
    }
    lua_createtable(L, i % 9, i % 5);
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, 1);
    for (int k = 0; k < i % 13; k++) {
      lua_pushinteger(L, k);
      lua_rawseti(L, -2, k + 2);
    }
    // most tables replace one of 29 survivors; every 50th is kept for
    // good, so the heap fills slowly through the garbage
    lua_rawseti(L, 1, i % 50 == 0 ? 100 + i / 50 : (i * 31) % 29 + 1);
  }
}

int collect(lua_State *L) {
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}

struct luacase {
  const char *name;
  uint32_t limit;
  int pause, stepmul;  // the collector's settings for the run
};

void PrintTo(const luacase &c, std::ostream *os) { *os << c.name; }

class LuaReplay : public ::testing::TestWithParam<luacase> {};

// A state on both heaps runs the churn until "ERR", five times over.
TEST_P(LuaReplay, ALuaStateRunsOutAtTheSameRequest) {
  const luacase &c = GetParam();
  both = pair{};
  both.reset(c.limit);
  lua_State *L = lua_newstate(dual, nullptr);
  ASSERT_NE(L, nullptr);
  lua_gc(L, LUA_GCSETPAUSE, c.pause);
  lua_gc(L, LUA_GCSETSTEPMUL, c.stepmul);
  for (int run = 0; run < 5; run++) {
    ASSERT_EQ(lua_cpcall(L, churn, nullptr), LUA_ERRMEM);
    EXPECT_STREQ(lua_tostring(L, -1), "ERR");
    lua_settop(L, 0);
    // a collection may itself run out (the string table is resized by a
    // new array), so it is protected too
    lua_cpcall(L, collect, nullptr);
    lua_settop(L, 0);
  }
  lua_close(L);
  EXPECT_EQ(both.mismatch, "");
  EXPECT_GT(both.step, 20000) << "too short a trace";
  std::printf("%ld calls\n", both.step);
  EXPECT_EQ(heapused(), 0u);
}

const luacase luaruns[] = {
    {"whole_arena", HEAPSIZE, 200, 200},
    {"small_arena", 42000, 120, 200},
    {"eager_collector", 50000, 100, 400},
};

INSTANTIATE_TEST_SUITE_P(States, LuaReplay, ::testing::ValuesIn(luaruns),
                         [](const ::testing::TestParamInfo<luacase> &i) { return i.param.name; });

}  // namespace
