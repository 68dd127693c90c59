// pixc's warnings about names the device does not have, through the real
// program: what it writes on standard error, its status, what it writes.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>

namespace fs = std::filesystem;

namespace {

// Runs pixc on small Lua scripts and compares its diagnostics with the expected text. A lintcase
// pairs a script with its complete standard error; the Lint suite writes the script to a scratch
// folder, runs the program and expects success and an output file, since warnings alone do not
// fail a compile. The LintWerror tests add -Werror, first on a script that warns and must leave no
// output, then on scripts that must stay silent.
struct lintcase {
  const char *name;
  const char *source;
  const char *warnings;  // standard error, with "F" for the file's path
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in lintcase's namespace;
// without it a failing case would be shown as raw bytes.
void PrintTo(const lintcase &c, std::ostream *os) { *os << c.name; }

class Lint : public ::testing::TestWithParam<lintcase> {};

// Every capital F in the text becomes the path, so expected warnings must not use that letter for
// anything else. An inserted path is not scanned again: "F:1: w" with "/t/F.lua" gives
// "/t/F.lua:1: w".
std::string expand(const std::string &text, const std::string &file) {
  std::string out;
  for (char ch : text) out += ch == 'F' ? file : std::string(1, ch);
  return out;
}

TEST_P(Lint, WarnsOnStandardErrorAndStillWrites) {
  const lintcase &c = GetParam();
  tempdir d;
  writefile(d / "in.lua", c.source);
  runresult r = runprog({bin("pixc"), "-o", d / "out", d / "in.lua"});
  EXPECT_EQ(r.status, 0);
  // The whole stream is compared, so an extra, missing or reordered warning fails too, and ""
  // demands silence.
  EXPECT_EQ(r.err, expand(c.warnings, d / "in.lua"));
  EXPECT_TRUE(fs::exists(d / "out"));
}

// Cases with empty warnings mark where the lint must keep quiet: a global the script assigns
// itself, even below the read, a local that hides g or table, a value that depends on a branch or
// loop. Argument counts are judged only when known: g.letter(1, 1) has 2 of at least 3 and is
// reported, while in g.letter(1, ...) the dots may supply the rest. Line numbers follow the \n in
// the script.
const lintcase lintcases[] = {
    {"stock_print", "print('x')",
     "F:1: warning: global 'print' is not on the device; use g.print\n"},
    {"stock_base_functions", "local t = {}\nfor k, v in pairs(t) do end\nlocal s = tostring(1)\n",
     "F:2: warning: global 'pairs' is not on the device; use lib.pairs\n"
     "F:3: warning: global 'tostring' is not on the device; use lib.tostring\n"},
    {"stock_libraries",
     "local s = string.format('%d', 1)\nlocal n = math.floor(1.5)\nlocal G = _G\n",
     "F:1: warning: global 'string' is not on the device, and nothing in this file assigns it\n"
     "F:2: warning: global 'math' is not on the device, and nothing in this file assigns it\n"
     "F:3: warning: global '_G' is not on the device, and nothing in this file assigns it\n"},
    {"required_module", "local m = require('m')",
     "F:1: warning: global 'require' is not on the device, and nothing in this file assigns it\n"},
    {"globals_the_file_assigns", "function f() return n end\nn = 1\nf()\ng.print(n)\n", ""},
    {"global_read_in_a_nested_function", "local function f()\n\n  prnt(1)\nend\n",
     "F:3: warning: global 'prnt' is not on the device, and nothing in this file assigns it\n"},
    {"missing_fields",
     "g.prnt(1)\ng.insert({}, 1)\ntable.concat({})\nlib.print(1)\nlocal k = g.key(1, 5)\n",
     "F:1: warning: g has no field 'prnt' on the device\n"
     "F:2: warning: g has no field 'insert' on the device; use table.insert\n"
     "F:3: warning: table has no field 'concat' on the device\n"
     "F:4: warning: lib has no field 'print' on the device; use g.print\n"},
    {"method_calls_on_tables", "lib:pairs()\nlib:nosuch()\n",
     "F:2: warning: lib has no field 'nosuch' on the device\n"},
    {"fields_the_file_assigns",
     "g.extra = function() end\ng.extra()\ntable.concat = 1\nlocal c = table.concat\n", ""},
    {"a_local_named_g",
     "local g = {}\ng.anything()\nlocal table = {concat = 1}\nlocal c = table.concat\n", ""},
    {"strings",
     "local u = ('abc'):upper()\nlocal s = 'a' .. 1\nlocal n = s:len()\nlocal c = s.x\nlocal l = #s\n",
     "F:1: warning: method call on a string value: strings cannot be indexed on the device\n"
     "F:3: warning: method call on a string value: strings cannot be indexed on the device\n"
     "F:4: warning: index of a string value: strings cannot be indexed on the device\n"},
    {"no_guess_across_branches",
     "local s = 'x'\nif g.key(1, 5) == 1 then s = {up = function() end} end\ns:up()\n"
     "local t = 'y'\nwhile g.key(1, 5) == 1 do t:up() t = {} end\n",
     ""},
    {"strings_in_registers_overwritten", "local s = 'x'\ns = {}\nlocal v = s.y\n", ""},
    {"argument_counts",
     "g.letter(1, 1)\ng.sprite(1, 2, 3, 4)\nlocal k = g.key(9)\ng.cont()\ng.state(1, 2, 3)\n",
     "F:1: warning: g.letter: 2 arguments, needs 3 to 42: the device ignores the call\n"
     "F:2: warning: g.sprite: 4 arguments, needs 3: the device ignores the call\n"
     "F:3: warning: g.key: 1 argument, needs 2: the device ignores the call\n"
     "F:4: warning: g.cont: 0 arguments, needs 1 or more: the device ignores the call\n"
     "F:5: warning: g.state: 3 arguments, needs 1 to 2: the device ignores the call\n"},
    {"argument_counts_accepted",
     "g.letter(1, 1, 'a', 4)\ng.clear()\ng.clear(1)\ng.refresh(1, 2)\ng.print(1, 2)\n"
     "local v = g.tstpixel(1, 2) + g.tstpixel(1, 2, 3)\ng.state(1)\ng.state(1, 'x')\n",
     ""},
    {"argument_counts_unknown",
     "local function f(...)\n  g.letter(1, ...)\n  g.key(1, f())\n  g:key(1)\nend\n"
     "local h = g.key\nif h then h = g.pixl end\nh(1)\ng.extra = 1\n",
     ""},
    {"argument_counts_of_a_rebound_g", "g.key = function() end\ng.key(1)\n", ""},
    {"device_environment", "g.print(lib.type(table.getn({})))\nfor i, v in lib.ipairs({}) do end\n",
     ""},
};

// GoogleTest appends this to the test's name, so names in the table must be unique and hold only
// letters, digits and underscores.
std::string casename(const ::testing::TestParamInfo<lintcase> &i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Pixc, Lint, ::testing::ValuesIn(lintcases), casename);

TEST(LintWerror, WarningsAreErrorsAndNothingIsWritten) {
  tempdir d;
  writefile(d / "in.lua", "print(1)\nprint(2)\n");
  runresult r = runprog(
      {bin("pixc"), "-Werror", "-o", d / "out", "--embed", "c", d / "out.cpp", d / "in.lua"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(d / "in.lua" + ":2: warning: global 'print'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("pixc: 2 warnings, treated as errors (-Werror): nothing written\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(d / "out"));
  EXPECT_FALSE(fs::exists(d / "out.cpp"));
  // The first run left no "out" behind, so the one found below must come from this second run.
  writefile(d / "in.lua", "g.print(1)\n");
  r = runprog({bin("pixc"), "-Werror", "-o", d / "out", d / "in.lua"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(d / "out"));
}

// A file of the source tree.
std::string src(const std::string &path) {
  // Without PIX_SRC the paths are relative to the current folder, which then has to be the root of
  // the source tree.
  const char *root = std::getenv("PIX_SRC");
  return std::string(root != nullptr ? root : ".") + "/" + path;
}

// The game and every example use only what the device has.
TEST(LintWerror, GameAndExamplesAreClean) {
  std::vector<std::string> files = {src("game/balloon.lua")};
  for (const auto &e : fs::directory_iterator(src("examples")))
    if (e.path().extension() == ".lua") files.push_back(e.path());
  // The game plus at least five examples: the floor keeps the loop below from passing on a nearly
  // empty list.
  EXPECT_GE(files.size(), 6u);
  tempdir d;
  for (const std::string &f : files) {
    runresult r = runprog({bin("pixc"), "-Werror", "-o", d / "out", f});
    EXPECT_EQ(r.status, 0) << f;
    EXPECT_EQ(r.err, "") << f;
  }
}

}  // namespace
