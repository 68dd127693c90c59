// Lua's own sample programs, compiled by pixc and run on the runtime VM,
// against Debian's stock lua5.1 running the same source.
//
// The samples reach for io.write, string.format, math, os.clock and
// coroutines, which the device's environment does not have: the test host
// adds test-only stand-ins (host.cpp), and a prelude common to both runs
// makes os.clock and math.random deterministic.  The stock interpreter
// prints numbers with 14 digits, the device with "%g": for the stock run,
// a second prelude prints numbers through "%g" as well, so the outputs
// compare line for line, and any difference left is single precision.
#include "tests/runtime/lua/host.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace {

const char common[] = R"(
math = math or {}
math.mod = math.mod or function(a, b) return a % b end
math.abs = math.abs or function(x) if x < 0 then return -x end return x end
local seed = 1
math.random = function(m) seed = (seed * 13 + 7) % 101 return seed % m + 1 end
os = os or {}
os.clock = function() return 0 end
arg = {}
tonumber = tonumber or lib.tonumber
)";

const char stockformat[] = R"(
local fmt, write, print0, tostring0 = string.format, io.write, print, tostring
local function g(x) if type(x) == "number" then return fmt("%g", x) end return x end
io.write = function(...)
  for i = 1, select("#", ...) do write(g((select(i, ...)))) end
end
print = function(...)
  local a = {}
  for i = 1, select("#", ...) do a[i] = tostring0(g((select(i, ...)))) end
  print0(unpack(a, 1, select("#", ...)))
end
)";

// What stock lua5.1 writes, output and errors, running source.
std::string stock(const std::string &source) {
  tempdir d;
  if (!writefile(d / "s.lua", source)) return "";
  runresult r = runprog({"lua5.1", d / "s.lua"});
  return r.out + r.err;
}

struct comparison {
  std::string ours, theirs;
};

comparison compare(const char *sample) {
  std::string src = readfile(std::string(LUA_SAMPLES) + "/" + sample);
  EXPECT_FALSE(src.empty()) << sample;
  std::string chunk = compilelua(common + src);
  EXPECT_FALSE(chunk.empty()) << sample;
  outcome o = run(chunk, "=sample", true);
  EXPECT_EQ(o.status, 0) << sample << ": " << o.value;
  return {printed(), stock(common + std::string(stockformat) + src)};
}

TEST(Differential, SamplesPrintWhatStockLuaPrints) {
  for (const char *sample : {"fib.lua", "sieve.lua", "sort.lua", "factorial.lua", "fibfor.lua"}) {
    comparison c = compare(sample);
    EXPECT_FALSE(c.theirs.empty()) << sample;
    EXPECT_EQ(c.ours, c.theirs) << sample;
  }
}

// Bisection halves an interval exactly in both precisions, so every step
// prints alike; the residual f(z) of the last line is computed in single
// precision here and in double there, and its printed digits differ.
TEST(Differential, BisectDiffersOnlyInTheSinglePrecisionResidual) {
  comparison c = compare("bisect.lua");
  size_t ours = c.ours.rfind(", f="), theirs = c.theirs.rfind(", f=");
  ASSERT_NE(ours, std::string::npos) << c.ours;
  ASSERT_NE(theirs, std::string::npos) << c.theirs;
  EXPECT_EQ(c.ours.substr(0, ours), c.theirs.substr(0, theirs));
  EXPECT_NE(c.ours.substr(ours), c.theirs.substr(theirs));
}

}  // namespace
