// Run-time errors name the script's file and line when pixc keeps the
// debug information, through the real programs: pixc, then the chunk on
// the device under `pixdev run --headless`.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct errcase {
  const char *name;
  const char *source;
  const char *message;  // what PIXVM writes on standard error
};

void PrintTo(const errcase &c, std::ostream *os) { *os << c.name; }

class Errors : public ::testing::TestWithParam<errcase> {};

TEST_P(Errors, NameFileAndLine) {
  const errcase &c = GetParam();
  tempdir d;
  writefile(d / "hello.lua", c.source);
  runresult p = runprog({bin("pixc"), "-o", d / "hello.chunk", d / "hello.lua"});
  ASSERT_EQ(p.status, 0) << p.err;
  ASSERT_EQ(pixdevreset(d / "device.img").status, 0);
  runresult r = pixdevrun(d / "device.img", {d / "hello.chunk"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, c.message);
}

const errcase cases[] = {
    {"index_a_nil_local", "g.print('hi')\nlocal t\n\n\n\n\n\n\n\n\n\nlocal x = t.field\n",
     "hello.lua:12: attempt to index local 't' (a nil value)"},
    {"in_a_nested_function", "local function f(n)\n  return n .. {}\nend\nf(1)\n",
     "hello.lua:2: attempt to concatenate a table value"},
    {"call_a_missing_global", "\n\nprint('x')\n", "hello.lua:3: attempt to call global 'print' (a nil value)"},
    {"method_on_a_string", "local s = 'abc'\nlocal u = s:upper()\n",
     "hello.lua:2: attempt to index local 's' (a string value)"},
    {"raised_by_the_script", "\nlib.error('no balloons left')\n", "hello.lua:2: no balloons left"},
};

std::string casename(const ::testing::TestParamInfo<errcase> &i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Kit, Errors, ::testing::ValuesIn(cases), casename);

// Stripped, the same error reads as the game's would.
TEST(ErrorsStripped, ReadQuestionMarkAndLineZero) {
  tempdir d;
  writefile(d / "hello.lua", "local t\nlocal x = t.field\n");
  ASSERT_EQ(runprog({bin("pixc"), "-s", "-o", d / "hello.chunk", d / "hello.lua"}).status, 0);
  ASSERT_EQ(pixdevreset(d / "device.img").status, 0);
  runresult r = pixdevrun(d / "device.img", {d / "hello.chunk"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "?:0: attempt to index a nil value");
}

}  // namespace
