// The collector keeps Lua's own pace: programs that make garbage of every
// kind request and free memory in the same order on the runtime VM as on
// a build of it whose collector takes one step at a time, as Lua's does.
#include "tests/runtime/lua/gcpace.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct pacecase {
  const char *name, *source;
};

const pacecase paces[] = {
    {"ShortStrings", "local s = 0 for i = 1, 20000 do s = s + #('k' .. i .. 'v') end"},
    {"GrowingStrings",
     "local t = {} for i = 1, 300 do local s = '' for j = 1, 30 do s = s .. (i * 31 + j) end t[i % 7] = s end"},
    {"TablesAndClosures",
     "local keep = {} for i = 1, 20000 do local n = i keep[i % 50] = {n, function() return n end} end"},
    {"StringTableShrinks",
     "local t = {} for i = 1, 3000 do t[i] = 'a' .. i end t = nil "
     "for i = 1, 20000 do local x = {i} end"},
};

class CollectorPace : public testing::TestWithParam<pacecase> {};

TEST_P(CollectorPace, IsLuasOwn) {
  std::string chunk = compilelua(GetParam().source);
  ASSERT_FALSE(chunk.empty());
  tempdir d;
  ASSERT_TRUE(writefile(d / "c.chunk", chunk));
  runresult stepwise = runprog({GCPACE_STEPWISE, d / "c.chunk"});
  ASSERT_EQ(stepwise.status, 0) << stepwise.err;
  std::string ours = gcpace(chunk);
  EXPECT_EQ(ours + "\n", stepwise.out);
  // The run freed memory many times over: the collector ran its cycles.
  unsigned long long requests = 0, frees = 0;
  ASSERT_EQ(std::sscanf(ours.c_str(), "%llu %llu", &requests, &frees), 2) << ours;
  EXPECT_GT(frees, 10000u) << ours;
}

INSTANTIATE_TEST_SUITE_P(Garbage, CollectorPace, testing::ValuesIn(paces),
                         [](const testing::TestParamInfo<pacecase> &i) { return i.param.name; });

}  // namespace
