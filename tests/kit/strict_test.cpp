// pixdev run --strict through the real programs: a `pixdev:` line for each
// call the device ignores, a repeated one counted, nothing said without
// --strict, and the run's report the same byte for byte either way.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

namespace {

// One script and the exact strict output it must produce. An empty lines means that the run must
// print no line starting with "pixdev: " at all.
struct strictcase {
  const char *name;
  const char *source;  // run as s.lua
  const char *lines;   // pixdev's strict lines, in order
};

// GoogleTest finds this overload by argument type and prints the case's name in failure messages.
// Without it the struct would be shown as raw bytes, which here are only pointers.
void PrintTo(const strictcase &c, std::ostream *os) { *os << c.name; }

// Buffered mode for the calls that draw only there.
#define BUF "g.refresh()\n"

const strictcase strictcases[] = {
    {"letter_two_arguments", BUF "g.letter(1, 1)\n",
     "pixdev: s.lua:2: g.letter: 2 arguments, needs 3 to 42: nothing drawn\n"},
    {"sprite_four_arguments", BUF "g.sprite(1, 2, 3, 4)\n",
     "pixdev: s.lua:2: g.sprite: 4 arguments, needs 3: nothing drawn\n"},
    {"key_one_argument", "local k = g.key(9)\n",
     "pixdev: s.lua:1: g.key: 1 argument, needs 2: nothing returned\n"},
    {"key_outside_the_matrix", "local k = g.key(16, 1) + g.key(1, 7)\n",
     "pixdev: s.lua:1: g.key: 16, 1 is outside the key matrix (rows 0 to 15, columns 1 to 6): 0\n"
     "pixdev: s.lua:1: g.key: 1, 7 is outside the key matrix (rows 0 to 15, columns 1 to 6): 0\n"},
    {"print_in_buffered_mode", BUF "g.print('score ' .. 12)\ng.print(3)\n",
     "pixdev: s.lua:2: g.print in buffered mode: \"score 12\" not shown\n"
     "pixdev: s.lua:3: g.print in buffered mode: \"3\" not shown\n"},
    {"drawing_in_direct_mode",
     "g.fill(1)\ng.sprite(1, 1, 1)\ng.letter(1, 1, 'a')\ng.pixl(1, 1, 1)\n",
     "pixdev: s.lua:1: g.fill in direct mode: nothing drawn\n"
     "pixdev: s.lua:2: g.sprite in direct mode: nothing drawn\n"
     "pixdev: s.lua:3: g.letter in direct mode: nothing drawn\n"},
    {"empty_and_missing_slots",
     BUF "g.sprite(1, 1, 2)\ng.sprite(1, 1, 7)\ng.state(2, 'x')\n"
         "g.sprite(1, 1, 2)\n",
     "pixdev: s.lua:2: g.sprite: slot 2 is empty: nothing drawn\n"
     "pixdev: s.lua:3: g.sprite: slot 7 is not 1 to 5: nothing drawn\n"},
    {"repeats_counted", BUF "for i = 1, 50 do g.letter(1, 1) end\ng.letter(1, 1)\n",
     "pixdev: s.lua:2: g.letter: 2 arguments, needs 3 to 42: nothing drawn (50 times)\n"
     "pixdev: s.lua:3: g.letter: 2 arguments, needs 3 to 42: nothing drawn\n"},
    {"other_counts",
     "g.pixl(1, 1)\ng.wait()\nlocal r = g.random()\nlocal n = g.int(1, 2)\ng.setcolor()\n"
     "g.state()\ng.clear(1, 2)\ng.clear(6)\nlocal v = g.tstpixel(1)\ng.cont(2)\n",
     "pixdev: s.lua:1: g.pixl: 2 arguments, needs 3: nothing drawn\n"
     "pixdev: s.lua:2: g.wait: 0 arguments, needs 1: no wait\n"
     "pixdev: s.lua:3: g.random: 0 arguments, needs 1: nothing returned\n"
     "pixdev: s.lua:4: g.int: 2 arguments, needs 1: nothing returned\n"
     "pixdev: s.lua:5: g.setcolor: 0 arguments, needs 1: grey mode unchanged\n"
     "pixdev: s.lua:6: g.state: 0 arguments, needs 1 to 2: nothing done\n"
     "pixdev: s.lua:7: g.clear: 2 arguments, needs 0 to 1: nothing cleared\n"
     "pixdev: s.lua:8: g.clear: page 6 is not a display page (0 to 5): nothing cleared\n"
     "pixdev: s.lua:9: g.tstpixel: 1 argument, needs 2 to 3: -1 returned\n"
     "pixdev: s.lua:10: g.cont: 2 is neither 1 nor -1: contrast unchanged\n"},
    {"calls_that_act_say_nothing",
     "g.pixl(1, 1, 1)\ng.print('x')\nlocal k = g.key(1, 5)\ng.refresh()\ng.state(1, 'ab')\n"
     "g.sprite(1, 1, 1)\ng.letter(1, 1, 'ok', 4)\ng.fill(0)\n",
     ""},
};

// pixdev's own lines of standard error (pixc's warnings and the device's
// output left out).
std::string pixdevlines(const std::string &err) {
  std::istringstream in(err);
  std::string line, out;
  // rfind with position 0 matches only at the start of a line, so text that merely contains the
  // prefix further on is dropped. getline removes the newline, hence the one added back.
  while (std::getline(in, line))
    if (line.rfind("pixdev: ", 0) == 0) out += line + "\n";
  return out;
}

class Strict : public ::testing::TestWithParam<strictcase> {};

TEST_P(Strict, SaysWhatTheDeviceIgnoredAndChangesNothing) {
  const strictcase &c = GetParam();
  tempdir d;
  writefile(d / "s.lua", c.source);
  // The image is named after the report, for example plain.report.img, so each run has its own and
  // nothing the plain run leaves in device memory can reach the strict one.
  auto run = [&](bool strict, const std::string &report) {
    std::vector<std::string> argv = {bin("pixdev"), "run",           "--headless", "--no-wait",
                                     "--image",     report + ".img", "--report",   report};
    // Apart from the file names, this flag is the only difference between the two command lines.
    if (strict) argv.push_back("--strict");
    argv.push_back(d / "s.lua");
    return runprog(argv);
  };
  runresult plain = run(false, d / "plain.report");
  runresult strict = run(true, d / "strict.report");
  // Ignored calls are reported but must not make the run fail.
  EXPECT_EQ(strict.status, 0) << strict.err;
  // Comparing the whole text also catches an extra, missing or reordered line.
  EXPECT_EQ(pixdevlines(strict.err), c.lines);
  EXPECT_EQ(pixdevlines(plain.err), "");
  EXPECT_EQ(strict.out, plain.out);
  EXPECT_EQ(readfile(d / "strict.report"), readfile(d / "plain.report"));
}

// The name becomes the last part of the test's name, so each case needs a unique one made of
// letters, digits and underscores.
std::string strictname(const ::testing::TestParamInfo<strictcase> &i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Kit, Strict, ::testing::ValuesIn(strictcases), strictname);

}  // namespace
