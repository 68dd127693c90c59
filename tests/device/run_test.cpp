// run_test.cpp: real device programs run by `pixdev run --headless`.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "device/image.h"
#include "tests/support/testsupport.h"

namespace {

std::string bin() { return std::string(getenv("PIX_BIN") ? getenv("PIX_BIN") : "."); }
std::string devprog() { return bin() + "/../tests/devprog"; }

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct result {
  int status;
  std::string out, err;
  double wall;  // seconds
};

class Run : public ::testing::Test {
 protected:
  std::string dir;
  std::string image;

  void SetUp() override {
    char tmpl[] = "/tmp/pixdevtest.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    image = dir + "/device.img";
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
  }

  std::string file(const std::string &name, const std::string &text) {
    std::string p = dir + "/" + name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  // pixdev run --headless --image IMAGE ARGS..., the test program in MODE
  // unless args name another program.
  result pixdev(const std::string &mode, std::vector<std::string> args, bool exec = true) {
    std::vector<std::string> all = {bin() + "/pixdev", "run", "--headless", "--image", image,
                                    "--timeout",       "60"};
    if (exec) {
      all.push_back("--exec");
      all.push_back(devprog());
    }
    all.insert(all.end(), args.begin(), args.end());
    return spawn(all, mode);
  }

  result spawn(const std::vector<std::string> &argv, const std::string &mode) {
    std::string out = dir + "/stdout", err = dir + "/stderr";
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      setenv("PIXTEST_MODE", mode.c_str(), 1);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<char *> a;
      for (auto &s : argv) a.push_back(const_cast<char *>(s.c_str()));
      a.push_back(nullptr);
      execv(a[0], a.data());
      _exit(127);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws), slurp(out), slurp(err), wall};
  }

  std::vector<uint8_t> memory() {
    std::string s = slurp(image);
    return std::vector<uint8_t>(s.begin(), s.end());
  }
};

TEST_F(Run, VectorsSaveInstallChainRestoreWithTicksHeld) {
  for (const char *variant : {"B", "A"}) {
    result r = pixdev("vectors", {"--variant", variant});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, std::string("vectors ok vector ") + (variant[0] == 'A' ? "02" : "53") + "\n");
  }
}

TEST_F(Run, TwentySecondWaitCostsNoWallTime) {
  result r = pixdev("wait20", {});
  ASSERT_EQ(r.status, 0) << r.err;
  unsigned ticks, h0, t0, h1, t1;
  ASSERT_EQ(
      sscanf(r.out.c_str(), "waited %u ticks from %u:%u to %u:%u", &ticks, &h0, &t0, &h1, &t1), 5)
      << r.out;
  EXPECT_GE(ticks, 20u * 64u);       // 20 s at 64 ticks a second
  EXPECT_LE(ticks, 20u * 64u + 8u);  // and not much longer
  EXPECT_EQ(h0, 8u);                 // the default start, 08:00:00
  EXPECT_GE(t1 - t0, 2000u);
  EXPECT_LT(r.wall, 5.0);
}

TEST_F(Run, WaitAcrossTheTurnOfAnHourLastsItsFullLength) {
  result r = pixdev("wait3", {"--clock", "08:59:58.50"});
  ASSERT_EQ(r.status, 0) << r.err;
  unsigned ticks, h0, t0, h1, t1;
  ASSERT_EQ(
      sscanf(r.out.c_str(), "waited %u ticks from %u:%u to %u:%u", &ticks, &h0, &t0, &h1, &t1), 5)
      << r.out;
  EXPECT_EQ(h0, 8u);
  EXPECT_EQ(h1, 9u);
  EXPECT_GE(t0, 359800u);
  EXPECT_GE(ticks, 3u * 64u);
  EXPECT_LE(ticks, 3u * 64u + 8u);
}

TEST_F(Run, ExecKeepsMemoryAndDeviceTime) {
  result r = pixdev("exec1", {});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  unsigned t1 = 0, t2 = 0;
  char argv0[64] = {0};
  ASSERT_EQ(sscanf(r.out.c_str(), "exec1 ticks %u\nexec2 argv0 %63s ticks %u", &t1, argv0, &t2), 3)
      << r.out;
  EXPECT_STREQ(argv0, "A:\\devprog.exe");
  EXPECT_GE(t1, 32u);  // the half-second wait before the exec
  EXPECT_GE(t2, t1);   // the clock went on across the exec
  EXPECT_LE(t2, t1 + 2);
}

TEST_F(Run, ExecOfAMissingProgramFails) {
  result r = pixdev("missingexec", {});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "exec of a missing program gives -1\n");
}

TEST_F(Run, ConsoleIsPassedOnByteForByteAndDrawnOnPage0) {
  result r = pixdev("console", {});
  ASSERT_EQ(r.status, 0);
  const char want[] = "Itab|-42|%|\t|\r|\x01\xFF\n";
  EXPECT_EQ(r.out, std::string(want, sizeof want - 1));
  EXPECT_EQ(r.err, "err: no newline");
  // "I" was drawn at row 2, column 3: a 4 x 6 cell at x 12, y 12, the low
  // nibble of band 1 in the column layout (byte 64 (15 - 1) + 63 - y).
  std::vector<uint8_t> m = memory();
  const uint8_t expect[6] = {0x0E, 0x04, 0x04, 0x04, 0x0E, 0x00};  // I: ### .#. .#. .#. ###
  for (int r2 = 0; r2 < 6; r2++) {
    int y = 12 + r2;
    EXPECT_EQ(m[0x1A200 + 64 * 14 + 63 - y] & 0x0F, expect[r2]) << "glyph row " << r2;
  }
  EXPECT_EQ(m[0x450], 15);  // the cursor: after "err: no newline"
  EXPECT_EQ(m[0x451], 3);   // on the line after the newline
}

TEST_F(Run, ConsoleScrollsAtTheBottom) {
  result r = pixdev("scroll", {});
  ASSERT_EQ(r.status, 0);
  std::vector<uint8_t> m = memory();
  EXPECT_EQ(m[0x451], 9);  // the cursor stays on the last line
  // "line 11" ended on line 8; line 9 (y 54..59) is blank after the last newline.
  int dark = 0;
  for (int band = 0; band < 16; band++)
    for (int y = 54; y < 64; y++) dark += m[0x1A200 + 64 * (15 - band) + 63 - y] != 0;
  EXPECT_EQ(dark, 0);
  // "line 3" is now on line 0: its "l" is a column of dots at x 1.
  EXPECT_NE(m[0x1A200 + 64 * 15 + 63 - 0] & 0x40, 0);
}

TEST_F(Run, ReportIsDeterministicAndEndsWithTheStatus) {
  std::string rep1 = dir + "/r1", rep2 = dir + "/r2";
  result a = pixdev("pattern", {"--report", rep1});
  ASSERT_EQ(spawn({bin() + "/pixdev", "reset", "--image", image}, "").status, 0);
  result b = pixdev("pattern", {"--report", rep2});
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  std::string t1 = slurp(rep1), t2 = slurp(rep2);
  EXPECT_EQ(t1, t2);
  int bad, status;
  std::vector<reportline> lines = reportlines(t1, &bad, &status);
  EXPECT_EQ(bad, 0) << t1;
  for (const reportline &l : lines) EXPECT_EQ(l.mode, "text");
  EXPECT_GE(lines.size(), 2u);  // the first tick, then the plane changes
  EXPECT_TRUE(t1.size() >= 7 && t1.compare(t1.size() - 7, 7, "exit 0\n") == 0) << t1;
  EXPECT_EQ(status, 0);
}

TEST_F(Run, RandomPortsCanBeFixed) {
  std::string rep1 = dir + "/r1", rep2 = dir + "/r2";
  ASSERT_EQ(pixdev("pattern", {"--report", rep1, "--random", "1,2,3"}).status, 0);
  ASSERT_EQ(pixdev("pattern", {"--report", rep2}).status, 0);
  EXPECT_NE(slurp(rep1), slurp(rep2));
  // With the ports fixed at 1, 2, 3 step k writes 1^2^3^k = k.
  ASSERT_EQ(pixdev("pattern", {"--random", "1,2,3"}).status, 0);
  std::vector<uint8_t> m = memory();
  for (int k = 0; k < 12; k++) EXPECT_EQ(m[0x1AA00 + k], k);
}

TEST_F(Run, UntilStopsTheRunWithStatus124) {
  std::string rep = dir + "/r";
  result r = pixdev("forever", {"--until", "500", "--report", rep});
  EXPECT_EQ(r.status, 124);
  EXPECT_NE(r.err.find("stopped at device time 500 ms"), std::string::npos) << r.err;
  EXPECT_NE(slurp(rep).find("exit 124\n"), std::string::npos);
}

TEST_F(Run, TimeoutStopsABusyProgram) {
  std::vector<std::string> a = {bin() + "/pixdev", "run", "--headless", "--image", image,
                                "--timeout",       "0.5", "--exec",     devprog()};
  result r = spawn(a, "spin");
  EXPECT_EQ(r.status, 124);
  EXPECT_NE(r.err.find("timeout"), std::string::npos) << r.err;
  EXPECT_LT(r.wall, 10.0);
}

TEST_F(Run, ExitStatusIsPassedThrough) {
  std::string rep = dir + "/r";
  result r = pixdev("exit7", {"--report", rep});
  EXPECT_EQ(r.status, 7);
  std::string t = slurp(rep);
  EXPECT_EQ(t.substr(t.size() - 7), "exit 7\n");
}

TEST_F(Run, KeyScriptPressesKeysAtDeviceTimes) {
  std::string keys = file("keys",
                          "# key 1 for a quarter second\n"
                          "250 down 1\n"
                          "500   up 2,1   # by position\n");
  result r = pixdev("keys", {"--keys", keys});
  ASSERT_EQ(r.status, 0) << r.err;
  // 250 ms is tick 16 exactly, 500 ms tick 32: the same call brings both.
  EXPECT_EQ(r.out, "key1 down at tick 16\nkey1 up at tick 32\n");
}

TEST_F(Run, MalformedKeyScriptIsRefusedBeforeAnythingRuns) {
  const char *bad[] = {"100 down 1\n\n100 press 1\n",  "100 down 1\n# c\n100 down 16,1\n",
                       "100 down 1\n\n-5 down 1\n",    "100 down 1\n\n100 down 1 2\n",
                       "100 down 1\n\n100 down 2,7\n", "100 down 1\n\n100 down\n"};
  for (const char *text : bad) {
    std::string keys = file("keys", text);
    result r = pixdev("console", {"--keys", keys});
    EXPECT_EQ(r.status, 2) << text;
    EXPECT_NE(r.err.find("keys:3:"), std::string::npos) << text << r.err;
    EXPECT_EQ(r.out, "") << text;  // the program never ran
  }
}

TEST_F(Run, ImageOfTheWrongSizeOrFormatIsRefusedAndLeftAlone) {
  std::string sized(IMG_SIZE, '\0');
  std::string versioned = sized;
  memcpy(&versioned[IMG_MEMSIZE], IMG_MAGIC, 8);
  versioned[IMG_MEMSIZE + 8] = 9;  // version 9
  struct {
    std::string content;
    const char *why;
  } cases[] = {{std::string(1000, 'x'), "not a device image (1000 bytes"},
               {sized, "not a device image (no hardware page)"},
               {versioned, "device image of version 9"}};
  for (auto &c : cases) {
    file("device.img", c.content);
    result r = pixdev("console", {});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(slurp(image) == c.content) << c.why;
  }
  std::string text(1000, 'x');
  file("device.img", text);

  // A device program pointed at it directly ends with the platform's status.
  setenv("PIXDEV_IMAGE", image.c_str(), 1);
  result d = spawn({devprog()}, "console");
  unsetenv("PIXDEV_IMAGE");
  EXPECT_EQ(d.status, 125);
  EXPECT_NE(d.err.find("not a device image"), std::string::npos) << d.err;
  EXPECT_EQ(slurp(image), text);

  // pixdev reset leaves it too, unless told to replace it with a fresh one.
  result kept = spawn({bin() + "/pixdev", "reset", "--image", image}, "");
  EXPECT_EQ(kept.status, 2);
  EXPECT_NE(kept.err.find("not a device image"), std::string::npos) << kept.err;
  EXPECT_EQ(slurp(image), text);
  result z = spawn({bin() + "/pixdev", "reset", "--force", "--image", image}, "");
  EXPECT_EQ(z.status, 0);
  EXPECT_EQ(slurp(image).size(), size_t(IMG_SIZE));
  EXPECT_EQ(pixdev("console", {}).status, 0);
}

TEST_F(Run, StrayVectorActsAsABareReturn) {
  result r = pixdev("stray", {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "alive after a stray vector\n");
  EXPECT_NE(r.err.find("5 interrupt calls went through vectors"), std::string::npos) << r.err;
}

TEST_F(Run, HandlerLeftByTheSameProgramBeforeAnExecIsAStray) {
  // The second run of devprog chains to the vector the first one left: a
  // far pointer of the same program's first slot. It must not reach the
  // second run's own handler (which would chain to itself for ever).
  result r = pixdev("leavehook", {});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "rehook ok\n");
  EXPECT_NE(r.err.find("interrupt calls went through vectors"), std::string::npos) << r.err;
}

TEST_F(Run, EachRunStartsFromPowerOn) {
  // "grey" leaves the panel in grey mode; the next run starts in text mode.
  ASSERT_EQ(pixdev("grey", {}).status, 0);
  result r = pixdev("vectors", {"--report", dir + "/r"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(slurp(dir + "/r").find("grey"), std::string::npos);
}

TEST_F(Run, SnapshotShowsTheBlendOfTwoSamples) {
  std::string png = dir + "/snap.png";
  result r = pixdev("grey", {"--snap", "200:" + png});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string p = slurp(png);
  ASSERT_GE(p.size(), 33u);
  EXPECT_EQ(p.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  EXPECT_EQ(p.substr(12, 4), "IHDR");
  EXPECT_EQ(p.substr(16, 8), std::string("\0\0\0\x80\0\0\0\x40", 8));  // 128 x 64
  // The panel blend in the image: row 0 dark in both planes, row 1 in one, row 2 in none.
  std::vector<uint8_t> m = memory();
  const hwpage *hw = reinterpret_cast<const hwpage *>(m.data() + IMG_MEMSIZE);
  EXPECT_EQ(hw->panelmode, PANEL_GREY);
  uint8_t full = hw->blend[0][5], half = hw->blend[1][5], none = hw->blend[2][5];
  EXPECT_EQ(none, 255);
  EXPECT_LT(full, half);
  EXPECT_LT(half, none);
}

TEST_F(Run, HelpListsOptionsAndKeys) {
  result r = spawn({bin() + "/pixdev", "--help"}, "");
  EXPECT_EQ(r.status, 0);
  for (const char *s : {"--headless", "--keys", "--random", "--until", "--timeout", "--report",
                        "--snap", "--variant", "--speed", "validate", "quit", "Backspace"})
    EXPECT_NE(r.out.find(s), std::string::npos) << s;
}

}  // namespace

namespace {

// A file is installed under its own entry and judged by PIXVM's loader:
// with --raw its bytes as they are, a source in source form.
TEST_F(Run, FileIsInstalledUnderItsOwnEntryAndJudgedByPIXVM) {
  if (access((bin() + "/PIXVM").c_str(), X_OK) != 0) GTEST_SKIP() << "PIXVM not built";
  std::string src = file("game.lua", "g.print('hello')\n");  // source, not a chunk: 17 bytes
  result r = pixdev("", {"--raw", src}, false);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "?: bad header in precompiled chunk");
  result d = spawn({bin() + "/pixdev", "dir", "--image", image}, "");
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.out, "area name      size  data\n1    GAME        41    17\n");
}

TEST_F(Run, DirOfAFreshImageIsEmpty) {
  result d = spawn({bin() + "/pixdev", "dir", "--image", image}, "");
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.out, "area name      size  data\n");
}

}  // namespace

namespace {

// Real time without a front end: ticks from the timer signal, held ticks
// and halt, and a vector left by an earlier run of the same program, as in
// virtual time.
TEST_F(Run, RealTimeTicksComeFromTheTimerSignal) {
  const struct {
    const char *mode, *out;
  } table[] = {{"vectors", "vectors ok vector 53\n"}, {"leavehook", "rehook ok\n"}};
  for (const auto &t : table) {
    result r = pixdev(t.mode, {"--realtime", "--speed", "4"});
    EXPECT_EQ(r.status, 0) << t.mode << ": " << r.out << r.err;
    EXPECT_EQ(r.out, t.out);
  }
}

// pixdev run --headless on the device test program in PIXTEST_MODE mode,
// started in the background in a process group of its own, its standard
// output into out and its standard error into err (with the output when
// err is ""). Its pid, once the program has said "ready" (or 10 s went by),
// and the program's pid in *prog.
pid_t startprog(const std::string &image, const char *mode, const std::string &out,
                const std::string &err, bool realtime, const char *timeout, pid_t *prog,
                const std::vector<std::string> &more = {}, bool waitready = true) {
  unlink(out.c_str());
  std::vector<std::string> args = {"pixdev", "run", "--headless"};
  if (realtime) args.push_back("--realtime");
  args.insert(args.end(), more.begin(), more.end());
  for (const std::string &a : {std::string("--image"), image, std::string("--exec"), devprog(),
                               std::string("--timeout"), std::string(timeout)})
    args.push_back(a);
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string pixdev = bin() + "/pixdev";
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    setenv("PIXTEST_MODE", mode, 1);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = err.empty() ? o : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    execv(pixdev.c_str(), argv.data());
    _exit(127);
  }
  setpgid(pid, pid);
  if (!waitready) return pid;
  for (int i = 0; i < 1000 && slurp(out).find("ready") == std::string::npos; i++) usleep(10000);
  *prog = atoi(
      slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children").c_str());
  return pid;
}

// Waits (at most 5 s) until process p is gone or a zombie.
bool gone(pid_t p) {
  for (int i = 0; i < 500; i++) {
    std::string st = slurp("/proc/" + std::to_string(p) + "/stat");
    size_t paren = st.rfind(')');
    if (st.empty() || (paren != std::string::npos && st.compare(paren, 4, ") Z ") == 0))
      return true;
    usleep(10000);
  }
  return false;
}

// SIGTERM (pixdev's way of ending a program when the user quits) stops a
// real-time program at its next halt, never in the middle of its work.
TEST_F(Run, StopRequestWaitsForTheNextHalt) {
  std::string out = dir + "/stdout";
  pid_t prog = 0;
  pid_t pid = startprog(image, "transact", out, "", true, "30", &prog);
  ASSERT_EQ(slurp(out), "ready\n");
  ASSERT_GT(prog, 0);
  usleep(300000);  // well inside a change: 200 ms of every 216
  kill(prog, SIGTERM);
  int ws = 0;
  waitpid(pid, &ws, 0);
  ASSERT_TRUE(WIFEXITED(ws));
  EXPECT_EQ(WEXITSTATUS(ws), 128 + SIGTERM);
  EXPECT_EQ(memory()[0x90100], 0) << "stopped in the middle of a change";
}

// One run at a time on an image. While a run holds it, a second run and a
// reset are refused at once (status 75, the image named, the file left in
// place) and a listing still reads it. The hold is the run's: it lasts while
// any of its processes lives, so killing pixdev alone leaves it with the
// program, and a run killed whole leaves nothing that blocks the next one.
TEST_F(Run, OneRunAtATimeAndAKilledRunLeavesNoHold) {
  // Killed alone, pixdev leaves a program that would stop at its next safe
  // point; one that reaches none (it only computes) keeps the hold.
  const struct {
    const char *name;
    bool pixdevalone;  // kill pixdev first and the program only after a refused run
    const char *mode;
  } kills[] = {{"the whole run", false, "transact"},
               {"pixdev, then its program", true, "readyspin"}};
  for (const auto &k : kills) {
    SCOPED_TRACE(k.name);
    std::string out = dir + "/first.out";
    pid_t prog = 0;
    pid_t pid = startprog(image, k.mode, out, "", true, "60", &prog);
    ASSERT_EQ(slurp(out), "ready\n");
    ASSERT_GT(prog, 0);

    struct stat before;
    ASSERT_EQ(stat(image.c_str(), &before), 0);
    const std::string busy = "pixdev: " + image + " is in use by another run\n";
    result second = pixdev("exit7", {});
    EXPECT_EQ(second.status, 75);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, busy);
    result reset = spawn({bin() + "/pixdev", "reset", "--image", image}, "");
    EXPECT_EQ(reset.status, 75);
    EXPECT_EQ(reset.err, busy);
    struct stat after;
    ASSERT_EQ(stat(image.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the refused reset replaced the image";
    result listing = spawn({bin() + "/pixdev", "dir", "--image", image}, "");
    EXPECT_EQ(listing.status, 0) << listing.err;

    int ws;
    if (k.pixdevalone) {
      kill(pid, SIGKILL);
      waitpid(pid, &ws, 0);
      EXPECT_EQ(pixdev("exit7", {}).status, 75) << "the program still runs on the image";
      kill(prog, SIGKILL);
    } else {
      kill(-pid, SIGKILL);
      waitpid(pid, &ws, 0);
    }
    // The orphaned program is reaped by someone else: wait until it is gone
    // or a zombie (either way its files are closed).
    gone(prog);
    result next = pixdev("exit7", {});
    EXPECT_EQ(next.status, 7) << next.err;
    EXPECT_EQ(spawn({bin() + "/pixdev", "reset", "--image", image}, "").status, 0);
  }
}

// Without --headless, with no display and no terminal: nothing runs, and
// pixdev says how to run headless.
TEST_F(Run, NoFrontEndSaysHowToRunHeadless) {
  std::vector<std::string> a = {"/usr/bin/env",    "-u",  "DISPLAY", "-u",  "WAYLAND_DISPLAY",
                                bin() + "/pixdev", "run", "--image", image, "--exec",
                                devprog()};
  result r = spawn(a, "console");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("pixdev run --headless --keys FILE"), std::string::npos) << r.err;
  EXPECT_EQ(memory()[LIN_CURSOR + 1], 0) << "the program never ran";  // console() moves the cursor
  EXPECT_EQ(spawn({bin() + "/pixdev", "run", "--realtime", "--image", image}, "").status, 2)
      << "--realtime without --headless";
}

// A device program started directly, on an image whose hardware page was
// edited by hand, reads only what lies within the page: a key count far
// past the table with a position far past it too, a key at column 200, a
// sample slot that is neither 0 nor 1, a tick due in centuries.
TEST_F(Run, HandEditedHardwarePageIsReadWithinItsBounds) {
  struct edit {
    const char *what;
    std::function<void(hwpage &)> apply;
    const char *out;
  };
  const edit cases[] = {
      {"key count 0xFFFFFFFF, position far past the table",
       [](hwpage &h) {
         h.nkeys = 0xFFFFFFFFu;
         h.keynext = 0x40000000u;
       },
       ""},
      {"a key at column 200 and row 200 before key 1",
       [](hwpage &h) {
         h.keys[0] = hwkey{0, 2, 200, 1, {}};
         h.keys[1] = hwkey{0, 200, 1, 1, {}};
         h.keys[2] = hwkey{100000000, 2, 1, 1, {}};
         h.nkeys = 3;
         h.keynext = 0;
       },
       "key1 down at tick 6\n"},
      {"sample slot 200", [](hwpage &h) { h.newest = 200; }, ""},
      {"next tick in centuries", [](hwpage &h) { h.nexttick = UINT64_MAX - 5; }, ""},
  };
  for (const edit &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(spawn({bin() + "/pixdev", "reset", "--image", image}, "").status, 0);
    std::vector<uint8_t> m = memory();
    hwpage *h = reinterpret_cast<hwpage *>(m.data() + IMG_MEMSIZE);
    c.apply(*h);
    h->until = 3000000000ull;  // a program that never sees its ticks ends at 3 s: 124
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char *>(m.data()), std::streamsize(m.size()));
    setenv("PIXDEV_IMAGE", image.c_str(), 1);
    result r = spawn({devprog()}, "keys");
    unsetenv("PIXDEV_IMAGE");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// Another process cuts the image short while a program runs on it: the run
// ends with a message naming the image and status 125, not with SIGBUS.
TEST_F(Run, ImageCutShortDuringARunEndsItWithAMessage) {
  std::string out = dir + "/stdout", err = dir + "/stderr";
  pid_t prog = 0;
  pid_t pid = startprog(image, "transact", out, err, true, "30", &prog);
  ASSERT_EQ(slurp(out), "ready\n");
  ASSERT_EQ(truncate(image.c_str(), IMG_MEMSIZE / 4), 0);
  int ws = 0;
  waitpid(pid, &ws, 0);
  ASSERT_TRUE(WIFEXITED(ws)) << "signal " << WTERMSIG(ws);
  EXPECT_EQ(WEXITSTATUS(ws), 125);
  std::string msg = slurp(err);
  size_t at = msg.find(image + " was cut short by another process");
  EXPECT_NE(at, std::string::npos) << msg;
  EXPECT_EQ(msg.find("cut short", at + image.size() + 20), std::string::npos)
      << "said twice: " << msg;
}

// SIGTERM, SIGINT or SIGHUP to a headless pixdev, in virtual and in real
// time: the program stops at its next halt, never in the middle of its
// work, and pixdev exits with 128 + the signal, leaving nothing running.
TEST_F(Run, StopSignalsToPixdevStopTheProgramAtASafePoint) {
  for (bool realtime : {false, true})
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::string(realtime ? "real time, " : "virtual time, ") + strsignal(sig));
      std::string out = dir + "/out";
      pid_t prog = 0;
      pid_t pid = startprog(image, "transact", out, "", realtime, "30", &prog);
      ASSERT_EQ(slurp(out), "ready\n");
      ASSERT_GT(prog, 0);
      usleep(realtime ? 300000 : 50000);
      kill(pid, sig);
      int ws = 0;
      waitpid(pid, &ws, 0);
      ASSERT_TRUE(WIFEXITED(ws)) << "pixdev died of signal " << WTERMSIG(ws);
      EXPECT_EQ(WEXITSTATUS(ws), 128 + sig) << slurp(out);
      EXPECT_TRUE(gone(prog)) << "the program runs on";
      EXPECT_EQ(memory()[0x90100], 0) << "stopped in the middle of a change";
      EXPECT_EQ(slurp(out), "ready\n");
    }
}

// pixdev killed outright: its program notices, stops at its next safe
// point and lets go of the image, which the next run takes.
TEST_F(Run, ProgramStopsWhenPixdevIsKilled) {
  for (bool realtime : {false, true}) {
    SCOPED_TRACE(realtime ? "real time" : "virtual time");
    std::string out = dir + "/out";
    pid_t prog = 0;
    pid_t pid = startprog(image, "transact", out, "", realtime, "30", &prog);
    ASSERT_EQ(slurp(out), "ready\n");
    ASSERT_GT(prog, 0);
    usleep(realtime ? 300000 : 50000);
    kill(pid, SIGKILL);
    int ws;
    waitpid(pid, &ws, 0);
    EXPECT_TRUE(gone(prog)) << "the program runs on without pixdev";
    EXPECT_EQ(memory()[0x90100], 0) << "stopped in the middle of a change";
    result next = pixdev("exit7", {});
    EXPECT_EQ(next.status, 7) << next.err;
  }
}

// Report lines into a regular file wait in a buffer: a stop writes them
// out before the exit line, so none of those the run made is lost.
TEST_F(Run, AStopKeepsTheReportLinesMadeBeforeIt) {
  std::string out = dir + "/out", rep = dir + "/r";
  pid_t prog = 0;
  pid_t pid = startprog(image, "patternready", out, "", false, "30", &prog, {"--report", rep});
  ASSERT_EQ(slurp(out), "ready\n");
  kill(pid, SIGTERM);
  int ws = 0;
  waitpid(pid, &ws, 0);
  ASSERT_TRUE(WIFEXITED(ws));
  EXPECT_EQ(WEXITSTATUS(ws), 128 + SIGTERM);
  std::string t = slurp(rep);
  size_t lines = size_t(std::count(t.begin(), t.end(), '\n'));
  EXPECT_GE(lines, 13u) << t;  // the first screen, 12 changes, the exit line
  EXPECT_EQ(t.substr(t.size() - 9), "exit 143\n") << t;
}

// Into a FIFO each line is written as it comes: a reader has the pattern's
// lines while the program still runs.
TEST_F(Run, AReportIntoAFifoComesLineByLine) {
  std::string out = dir + "/out", fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  pid_t prog = 0;
  pid_t pid =
      startprog(image, "patternready", out, "", false, "30", &prog, {"--report", fifo}, false);
  int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // no wait for the writer
  ASSERT_GE(fd, 0);
  std::string got;
  for (int i = 0; i < 1000 && std::count(got.begin(), got.end(), '\n') < 12; i++) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, size_t(n));
    if (n == 0) usleep(10000);  // no writer yet, or none any more
  }
  int ws = 0;
  EXPECT_EQ(waitpid(pid, &ws, WNOHANG), 0) << "pixdev ended first";
  EXPECT_GE(std::count(got.begin(), got.end(), '\n'), 12) << got;
  kill(pid, SIGTERM);
  waitpid(pid, &ws, 0);
  close(fd);
}

}  // namespace
