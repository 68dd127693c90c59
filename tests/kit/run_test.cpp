// `pixdev run FILE` as a script author uses it, through the real programs:
// a .lua source compiled in process, files that are neither refused before
// anything is installed, each script under its own entry with the game's
// LUA left alone, and headless runs that end by themselves.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <sstream>
#include <unistd.h>

namespace {

class KitRun : public ::testing::Test {
 protected:
  tempdir d;
  std::string img = d / "device.img";

  void SetUp() override { ASSERT_EQ(pixdevreset(img).status, 0); }

  std::string dir() { return runprog({bin("pixdev"), "dir", "--image", img}).out; }

  // A run as an author starts one: no --timeout, so the defaults apply.
  runresult run(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {bin("pixdev"), "run", "--headless", "--image", img};
    argv.insert(argv.end(), args.begin(), args.end());
    return runprog(argv);
  }
};

TEST_F(KitRun, SourceRunsUnderItsOwnEntryAndTheGameStays) {
  // The game installed by the launcher's key 1, as a player does.
  runresult inst = pixdevrun(img, {"--until", "7000", "launcher"}, "100 down 1\n300 up 1\n");
  ASSERT_EQ(inst.status, 124) << inst.err;
  std::string before = dir();
  ASSERT_NE(before.find("\n1    LUA "), std::string::npos) << before;
  std::string lua = readfile(img).substr(0, 0x100000);

  writefile(d / "hello.lua", "g.print('hi ' .. 6 * 7 .. '\\n')\n");
  for (int again = 0; again < 2; again++) {
    runresult r = run({d / "hello.lua"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("chargement:\nhi 42\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  std::string after = dir();
  EXPECT_NE(after.find("\n1    HELLO "), std::string::npos) << after;
  EXPECT_EQ(after.find("\n1    HELLO "), after.rfind("\n1    HELLO ")) << "one entry, reused";
  // LUA keeps its size and the launcher's key 2 still starts the game.
  size_t at = before.find("\n1    LUA ");
  EXPECT_NE(after.find(before.substr(at, before.find('\n', at + 1) - at)), std::string::npos)
      << after;
  runresult game = pixdevrun(img, {"--until", "9000", "launcher"}, "100 down 2\n300 up 2\n");
  EXPECT_EQ(game.status, 124);
  EXPECT_EQ(game.err, "pixdev: stopped at device time 9000 ms (--until)\n");
}

// pixc's warnings come out before the run, which goes on to the device's
// own error.
TEST_F(KitRun, WarningsComeFirstAndTheRunGoesOn) {
  writefile(d / "warn.lua", "local n = 1\nprint(n)\n");
  runresult r = run({d / "warn.lua"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, d / "warn.lua" +
                       ":2: warning: global 'print' is not on the device; use g.print\n" +
                       "warn.lua:2: attempt to call global 'print' (a nil value)");
}

TEST_F(KitRun, AsLuaReplacesTheLaunchersEntry) {
  writefile(d / "mine.lua", "g.print('mine\\n')\n");
  runresult r = run({"--as", "lua", d / "mine.lua"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string listing = dir();
  EXPECT_NE(listing.find("\n1    LUA "), std::string::npos) << listing;
  EXPECT_EQ(listing.find("MINE"), std::string::npos) << listing;
  runresult viaLauncher = pixdevrun(img, {"launcher"}, "100 down 2\n300 up 2\n");
  EXPECT_NE(viaLauncher.out.find("chargement:\nmine\n"), std::string::npos) << viaLauncher.out;
  EXPECT_EQ(run({"--as", "TOOLONGNAME", d / "mine.lua"}).status, 2);
  EXPECT_EQ(run({"--as", "A-B", d / "mine.lua"}).status, 2);
}

TEST_F(KitRun, EntryNamesComeFromTheFileName) {
  struct {
    const char *file, *entry;
  } cases[] = {
      {"hello.lua", "HELLO"},
      {"my_long_game.lua", "MY_LONG_"},
      {"two.dots.lua", "TWO_DOTS"},
      {"x-y", "X_Y"},
  };
  for (auto &c : cases) {
    writefile(d / c.file, "local x = 1\n");
    EXPECT_EQ(run({d / c.file}).status, 0) << c.file;
    EXPECT_NE(dir().find(std::string("\n1    ") + c.entry + " "), std::string::npos)
        << c.file << dir();
  }
}

struct refusal {
  const char *name;
  const char *file;
  std::string bytes;
  const char *says;  // in pixdev's message
};

void PrintTo(const refusal &r, std::ostream *os) { *os << r.name; }

class Refused : public KitRun, public ::testing::WithParamInterface<refusal> {};

// Refused with status 2 and a word on what the file is; nothing is
// installed and the image is as it was.
TEST_P(Refused, BeforeAnythingIsInstalled) {
  const refusal &c = GetParam();
  writefile(d / c.file, c.bytes);
  std::string before = readfile(img);
  runresult r = run({d / c.file});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_EQ(readfile(img).substr(0, 0x100000), before.substr(0, 0x100000)) << "memory changed";
}

const refusal refusals[] = {
    {"syntax_error", "bad.lua", "local x = 1\nx = = 2\n", "bad.lua:2: unexpected symbol near '='"},
    {"desktop_chunk", "stock.out",
     std::string("\x1bLuaQ\x00\x01\x04\x08\x04\x08\x00", 12) + std::string(40, '\0'),
     "a chunk of a desktop Lua 5.1 (little-endian, 4-byte int, 8-byte size, 8-byte float numbers), "
     "not in the device's layout (2-byte int and size, 4-byte float numbers): compile the source "
     "with pixc"},
    {"other_version", "new.out", std::string("\x1bLuaT\x00", 6) + std::string(30, 'x'),
     "a chunk of Lua 5.4, not of the device's Lua 5.1: compile the source with pixc"},
    {"binary", "prog.bin",
     std::string("\x7f"
                 "ELF\x02\x01\x01\x00",
                 8),
     "neither Lua source nor a chunk"},
    {"empty", "nothing.chunk", "", "an empty file"},
};

std::string refusalname(const ::testing::TestParamInfo<refusal> &i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Kit, Refused, ::testing::ValuesIn(refusals), refusalname);

// A headless run with neither --until nor --timeout stops at one device
// hour; a waiting script gets there in little wall time.
TEST_F(KitRun, HeadlessRunsStopAtOneDeviceHour) {
  writefile(d / "forever.lua", "while g.key(1, 5) == 0 do g.wait(10) end\n");
  runresult r = run({d / "forever.lua"});
  EXPECT_EQ(r.status, 124);
  EXPECT_EQ(r.err, "pixdev: stopped at device time 3600000 ms; give --until to run longer\n");
  // --until, or --timeout, replaces the limit.
  r = run({"--until", "7000", d / "forever.lua"});
  EXPECT_EQ(r.status, 124);
  EXPECT_EQ(r.err, "pixdev: stopped at device time 7000 ms (--until)\n");
}

// A script in a loop that calls nothing of the device's after its first
// line: each way to stop it ends the run with its documented status, at
// once, and never by pixdev killing the program. PIXDEV_IDLE_S stands for
// the 30 s a headless run may pass with no device time.
struct stopcase {
  const char *name;
  const char *opts;  // pixdev run's, split at spaces
  const char *env;   // one NAME=VALUE, or ""
  int sig;           // sent to pixdev once the script loops (0: none)
  int status;        // pixdev's
  const char *said;  // in pixdev's standard error ("": nothing)
};

void PrintTo(const stopcase &c, std::ostream *os) { *os << c.name; }

class Stops : public ::testing::TestWithParam<stopcase> {};

const char IDLE[] =
    "no device time passed in 0.5 s of wall time, likely an endless loop that "
    "calls nothing of the device's; give --timeout";

const stopcase stopcases[] = {
    {"sigterm", "", "", SIGTERM, 128 + SIGTERM, ""},
    {"sigint", "", "", SIGINT, 128 + SIGINT, ""},
    {"sighup", "", "", SIGHUP, 128 + SIGHUP, ""},
    {"sigterm_realtime", "--realtime", "", SIGTERM, 128 + SIGTERM, ""},
    {"timeout", "--timeout 2", "", 0, 124, "stopped after 2 s of wall time"},
    // In real time the stop comes at the first tick at or after 7000 ms.
    {"until_realtime", "--realtime --until 7000", "", 0, 124, " ms (--until)"},
    {"no_device_time", "", "PIXDEV_IDLE_S=0.5", 0, 124, IDLE},
    // --until or --timeout given: the author's limit alone applies.
    {"until_no_idle_stop", "--until 100000", "PIXDEV_IDLE_S=0.3", SIGTERM, 128 + SIGTERM, ""},
};

TEST_P(Stops, EndALoopThatCallsNothing) {
  const stopcase &c = GetParam();
  tempdir d;
  std::string img = d / "device.img";
  ASSERT_TRUE(writefile(d / "loop.lua", "g.print('looping\\n')\nwhile true do end\n"));
  std::vector<std::string> argv = {bin("pixdev"), "run", "--headless", "--no-wait", "--image", img};
  std::istringstream opts(c.opts);
  for (std::string o; opts >> o;) argv.push_back(o);
  argv.push_back(d / "loop.lua");
  background b;
  runbackground(b, argv, *c.env ? std::vector<std::string>{c.env} : std::vector<std::string>{});
  ASSERT_TRUE(backgroundsays(b, "looping\n", 20000)) << b.err;
  if (c.sig) {
    usleep(1000000);  // well into the loop, and past an idle limit that must not apply
    kill(b.pid, c.sig);
  }
  runresult r = backgroundend(b, 20000);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.err.find("killed"), std::string::npos) << r.err;
  if (*c.said)
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  else
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Kit, Stops, ::testing::ValuesIn(stopcases),
                         [](const ::testing::TestParamInfo<stopcase> &i) { return i.param.name; });

// Device time that keeps moving, however little, is no endless loop.
TEST_F(KitRun, ALongComputationThatPollsIsNoEndlessLoop) {
  writefile(d / "busy.lua",
            "local n = 0\nfor j = 1, 40 do\n"
            "  for i = 1, 1e6 do n = n + i if i % 100 == 0 then g.key(1, 5) end end\nend\n");
  runresult r =
      runprog({bin("pixdev"), "run", "--headless", "--no-wait", "--image", img, d / "busy.lua"},
              {"PIXDEV_IDLE_S=0.2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
