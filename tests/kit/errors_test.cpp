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
    {"call_a_missing_global", "\n\nprint('x')\n",
     "hello.lua:3: attempt to call global 'print' (a nil value)"},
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

// --traceback adds the Lua traceback on pixdev's standard error after the
// device's own message, which stays as it is (and so do its 20 s).
TEST(ErrorsTraceback, FollowTheDevicesMessage) {
  tempdir d;
  writefile(d / "deep.lua",
            "local function f(t)\n  local y = t.x\n  return y\nend\nlocal function g1()\n"
            "  local v = f(nil)\n  return v\nend\ng1()\n");
  ASSERT_EQ(pixdevreset(d / "device.img").status, 0);
  runresult r =
      pixdevrun(d / "device.img", {"--traceback", "--report", d / "report", d / "deep.lua"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      "deep.lua:2: attempt to index local 't' (a nil value)\nstack traceback:\n"
      "\tdeep.lua:2: in function 'f'\n\tdeep.lua:6: in function 'g1'\n\tdeep.lua:9: in main chunk\n");
  EXPECT_GE(readimage(d / "device.img").hw()->now / 1000000u, 26000u) << "the 20 s wait stays";
}

// --no-wait lets the runtime's 6 s start-up wait pass at once, also in
// real time: a script that ends at once ends well within 4 s of wall time.
TEST(NoWait, StartUpWaitPassesAtOnceInRealTime) {
  tempdir d;
  writefile(d / "quick.lua", "g.print('done\\n')\n");
  ASSERT_EQ(pixdevreset(d / "device.img").status, 0);
  runresult r = runprog({bin("pixdev"), "run", "--headless", "--realtime", "--no-wait", "--timeout",
                         "4", "--image", d / "device.img", d / "quick.lua"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("chargement:\ndone\n"), std::string::npos) << r.out;
  r = runprog({bin("pixdev"), "run", "--headless", "--realtime", "--timeout", "4", "--image",
               d / "device.img", d / "quick.lua"});
  EXPECT_EQ(r.status, 124) << "without it the 6 s pass in real time";
}

}  // namespace
