// Run-time errors name the script's file and line when pixc keeps the
// debug information, through the real programs: pixc, then the chunk on
// the device under `pixdev run --headless`.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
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

// "ERR" explained: a script that keeps 500 short strings while it churns
// small tables runs out of memory at the default pause. The device's
// message stays; pixdev adds one line with the place, the heap's live and
// garbage bytes and a pause to use, and with that pause the script ends
// well.
TEST(ErrorsOutOfMemory, SaidWithWhereWhatAndAHintThatWorks) {
  tempdir d;
  const std::string body =
      "local keep = {}\nfor i = 1, 500 do keep[i] = 's' .. i end\n"
      "for j = 1, 20000 do local t = {j, j + 1} end\ng.print('done')\n";
  writefile(d / "churn.lua", body);
  ASSERT_EQ(pixdevreset(d / "device.img").status, 0);
  runresult r = pixdevrun(d / "device.img", {"--no-wait", d / "churn.lua"});
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.err.rfind("ERR\n", 0), 0u) << r.err;
  std::string line = r.err.substr(4);
  const std::string head = "pixdev: out of memory (ERR) at churn.lua:3: ";
  ASSERT_EQ(line.rfind(head, 0), 0u) << line;
  unsigned asked = 0, live = 0, garbage = 0, since = 0, pause = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + head.size(),
                        "%u bytes asked; the heap held %u bytes live at the collector's last mark, "
                        "%u of garbage it found there and had not freed, and %u allocated since "
                        "(device bytes, of 49152); a collection would have freed enough: "
                        "lib.collectgarbage(\"collect\") before it, or a lower pause: "
                        "lib.collectgarbage(\"setpause\", %u)",
                        &asked, &live, &garbage, &since, &pause),
            5)
      << line;
  EXPECT_EQ(line.back(), '\n');
  EXPECT_GT(asked, 0u);
  EXPECT_LT(asked, 100u) << "a small table's part";
  // Five hundred strings and their table are live; the heap is full of
  // them and of the churned tables.
  EXPECT_GT(live, 12000u);
  EXPECT_LT(live, 36000u);
  EXPECT_GT(garbage, 8000u);
  EXPECT_GT(live + garbage + since, 44000u);
  EXPECT_LE(live + garbage + since, 49152u);
  EXPECT_GE(pause, 100u);
  EXPECT_LT(pause, 200u);

  // The hint followed: the same script ends well.
  writefile(d / "paced.lua",
            "lib.collectgarbage('setpause', " + std::to_string(pause) + ")\n" + body);
  runresult paced = pixdevrun(d / "device.img", {"--no-wait", d / "paced.lua"});
  EXPECT_EQ(paced.status, 0) << paced.err;
  EXPECT_NE(paced.out.find("done"), std::string::npos);
  EXPECT_EQ(paced.err, "");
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
