// pixdev run --watch in the terminal view, in a tmux pane of the test's
// own: each save restarts the script at once, and a compile error stays
// in view (under the panel and on it) until the next save. A source file
// run there without --watch skips the runtime's waits too; R and Ctrl+R
// run again what was run.
#include "tests/front/frontkit.h"
#include "tests/front/xsession.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

class Watch : public ::testing::Test {
 protected:
  tempdir d;
  std::string sock = d / "tmux.sock";
  std::string script = d / "hello.lua";

  void SetUp() override {
    if (runprog({"sh", "-c", "command -v tmux"}).status != 0) GTEST_SKIP() << "no tmux";
    ASSERT_EQ(pixdevreset(d / "device.img").status, 0);
  }
  void TearDown() override { shell(tmux("kill-server") + " 2>&1"); }

  std::string tmux(const std::string &args) { return "tmux -S " + sock + " " + args; }
  std::string screen() { return shell(tmux("capture-pane -p")); }
  bool shows(const std::string &text, int ms = 5000) { return showntimes(text, 1, ms); }
  // pixdev run OPTIONS on the script in a pane of the test's tmux, its
  // standard error into d/err.
  void start(const std::string &options) {
    std::string env =
        "env HOME=" + d.path + " XDG_CONFIG_HOME=" + d / "cfg" + " XDG_PICTURES_DIR=" + d / "pics ";
    shell(tmux("new-session -d -x 140 -y 45 \"" + env + bin("pixdev") + " run " + options +
               " --image " + d / "device.img" + " " + script + " 2>" + d / "err" + "\""));
  }
  void startwatch() { start("--watch"); }
  // Whether text is on screen at least n times, within ms.
  bool showntimes(const std::string &text, int n, int ms = 5000) {
    for (auto t0 = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(ms);) {
      std::string s = screen();
      int k = 0;
      for (size_t at = 0; (at = s.find(text, at)) != std::string::npos; at++) k++;
      if (k >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Saves as editors do: a new file renamed over the old one.
  void save(const std::string &text) {
    writefile(script + ".new", text);
    std::rename((script + ".new").c_str(), script.c_str());
  }
};

TEST_F(Watch, EverySaveRestartsTheScript) {
  save("g.print('version one\\n')\nwhile true do g.wait(5) end\n");
  startwatch();
  ASSERT_TRUE(shows("version one")) << screen() << readfile(d / "err");
  EXPECT_TRUE(shows("pixdev: PIXVM running"));

  save("g.print('version two\\n')\nwhile true do g.wait(5) end\n");
  EXPECT_TRUE(shows("version two", 2000)) << screen();

  save("g.print('version three\\n')\nx = = 1\n");
  EXPECT_TRUE(shows("hello.lua:2: unexpected symbol near '='", 2000)) << screen();
  EXPECT_TRUE(shows("pixdev: pixc ended, status 2")) << screen();
  // On the panel as well: screen page 0 holds the text, nothing else runs.
  devimage m = readimage(d / "device.img");
  int lit = 0;
  for (int i = 0; i < 1024; i++) lit += m.page(0)[i] != 0;
  EXPECT_GT(lit, 100);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(screen().find("version three"), std::string::npos) << "nothing ran: " << screen();

  save("g.print('version four\\n')\nwhile true do g.wait(5) end\n");
  EXPECT_TRUE(shows("version four", 2000)) << screen();
  EXPECT_TRUE(shows("pixdev: PIXVM running"));
}

// A script that does not compile yet waits, its error in view, for its
// first good save.
TEST_F(Watch, StartsFromAScriptThatDoesNotCompileYet) {
  save("g.print('not yet'\n");
  startwatch();
  ASSERT_TRUE(shows("hello.lua:2: ')' expected")) << screen() << readfile(d / "err");
  EXPECT_TRUE(shows("pixdev: pixc ended, status 2")) << screen();
  save("g.print('now it does\\n')\nwhile true do g.wait(5) end\n");
  EXPECT_TRUE(shows("now it does", 2000)) << screen();
}

// A source file run in a front end, without --watch: the runtime's 6 s
// start wait and 20 s error wait pass at once, and the status line says so.
class FrontRun : public Watch {};

TEST_F(FrontRun, ASourceFileSkipsTheWaits) {
  save("g.print('at once\\n')\nlib.error('boom')\n");
  start("");
  EXPECT_TRUE(shows("at once", 3000)) << screen() << readfile(d / "err");
  EXPECT_TRUE(shows("pixdev: PIXVM ended, status 1", 3000)) << "the 20 s passed: " << screen();
}

TEST_F(FrontRun, TheStatusLineSaysTheWaitsAreSkipped) {
  save("g.print('at once\\n')\nwhile true do g.wait(5) end\n");
  start("");
  EXPECT_TRUE(shows("pixdev: PIXVM running (waits skipped)", 3000)) << screen();
}

// --device-waits keeps them: two seconds in, the script has not begun.
TEST_F(FrontRun, DeviceWaitsKeepThem) {
  save("g.print('at once\\n')\nwhile true do g.wait(5) end\n");
  start("--device-waits");
  ASSERT_TRUE(shows("pixdev: PIXVM running", 3000)) << screen() << readfile(d / "err");
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  EXPECT_EQ(screen().find("at once"), std::string::npos) << screen();
  EXPECT_EQ(screen().find("waits skipped"), std::string::npos) << screen();
  EXPECT_EQ(runprog({bin("pixdev"), "run", "--device-waits", "--no-wait", "--image",
                     d / "device.img", script})
                .status,
            2)
      << "they contradict";
}

// R once the script has ended runs the script again, not the launcher.
TEST_F(FrontRun, RRunsTheScriptAgain) {
  save("g.print('once\\n')\n");
  start("");
  ASSERT_TRUE(shows("pixdev: PIXVM ended, status 0", 3000)) << screen() << readfile(d / "err");
  EXPECT_TRUE(shows("R: run again")) << screen();
  shell(tmux("send-keys r"));
  EXPECT_TRUE(showntimes("once", 2)) << screen();
  EXPECT_EQ(screen().find("charger dans la memoire"), std::string::npos) << screen();
  EXPECT_TRUE(shows("pixdev: PIXVM ended, status 0", 3000)) << screen();
}

// Ctrl+R restarts the program at any time.
TEST_F(FrontRun, CtrlRRestartsARunningScript) {
  save("g.print('loop\\n')\nwhile true do g.wait(5) end\n");
  start("");
  ASSERT_TRUE(shows("loop", 3000)) << screen() << readfile(d / "err");
  shell(tmux("send-keys C-r"));
  EXPECT_TRUE(showntimes("loop", 2)) << screen();
  EXPECT_TRUE(shows("pixdev: PIXVM running")) << screen();
  shell(tmux("send-keys h"));
  EXPECT_TRUE(shows("Ctrl+R   run again now")) << screen();
}

// Ctrl+R while the script prints fast (device time at 1000 times its pace,
// so that the pipes hold some of its output when it is stopped): that last
// output joins the lines under the panel and never lands on the picture,
// whose rows above the status line stay Braille and half blocks alone.
TEST_F(FrontRun, CtrlRKeepsTheLastOutputOffThePicture) {
  save("local i = 0\nwhile true do i = i + 1 g.print('n' .. i .. '\\n') end\n");
  start("--speed 1000");
  ASSERT_TRUE(shows("pixdev: PIXVM running", 3000)) << screen() << readfile(d / "err");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  shell(tmux("send-keys C-r"));
  for (int k = 0; k < 10; k++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string s = screen();
    size_t status = s.find("pixdev: PIXVM");
    ASSERT_NE(status, std::string::npos) << s;
    for (size_t i = 0; i < status; i++)
      ASSERT_FALSE(s[i] > ' ' && s[i] < 0x7F) << "text on the picture\n" << s;
  }
  EXPECT_TRUE(shows("pixdev: PIXVM running")) << screen();
}

// In the window (on a private X server) the same: the script's output and
// pixc's messages come out on pixdev's own standard output and error.
class WatchWindow : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { x_stop(); }
};

TEST_F(WatchWindow, EverySaveRestartsTheScript) {
  std::string why = x_begin({"Xvfb", "xdotool"});
  if (!why.empty()) GTEST_SKIP() << why;
  tempdir d;
  std::string script = d / "win.lua";
  auto save = [&](const std::string &text) {
    writefile(script + ".new", text);
    std::rename((script + ".new").c_str(), script.c_str());
  };
  ASSERT_EQ(pixdevreset(d / "device.img").status, 0);
  save("g.print('window one\\n')\nwhile true do g.wait(5) end\n");
  int pid =
      x_spawn({bin("pixdev"), "run", "--watch", "--image", d / "device.img", script},
              {"HOME=" + d.path, "XDG_CONFIG_HOME=" + d / "cfg", "XDG_PICTURES_DIR=" + d / "pics"},
              d / "out", d / "err");
  EXPECT_TRUE(eventually(
      8000, [&] { return readfile(d / "out").find("window one\n") != std::string::npos; }))
      << readfile(d / "out") << readfile(d / "err");
  save("local x = = 1\n");
  EXPECT_TRUE(eventually(3000, [&] {
    return readfile(d / "err").find("win.lua:1: unexpected symbol") != std::string::npos;
  })) << readfile(d / "err");
  save("g.print('window two\\n')\nwhile true do g.wait(5) end\n");
  EXPECT_TRUE(eventually(3000, [&] {
    return readfile(d / "out").find("window two\n") != std::string::npos;
  })) << readfile(d / "out");
  x_kill(pid);
  x_wait(pid, 5000);
}

// The window's title says the waits are skipped, and Ctrl+R there runs the
// script again: its output comes twice.
TEST_F(WatchWindow, TitleAndCtrlR) {
  std::string why = x_begin({"Xvfb", "xdotool"});
  if (!why.empty()) GTEST_SKIP() << why;
  tempdir d;
  writefile(d / "win.lua", "g.print('looping\\n')\nwhile true do g.wait(5) end\n");
  ASSERT_EQ(pixdevreset(d / "device.img").status, 0);
  int pid =
      x_spawn({bin("pixdev"), "run", "--image", d / "device.img", d / "win.lua"},
              {"HOME=" + d.path, "XDG_CONFIG_HOME=" + d / "cfg", "XDG_PICTURES_DIR=" + d / "pics"},
              d / "out", d / "err");
  std::string win = x_window("pixdev", 10000);
  ASSERT_FALSE(win.empty()) << readfile(d / "err");
  auto count = [&] {
    std::string out = readfile(d / "out");
    int n = 0;
    for (size_t at = 0; (at = out.find("looping\n", at)) != std::string::npos; at++) n++;
    return n;
  };
  EXPECT_TRUE(eventually(3000, [&] { return count() == 1; })) << readfile(d / "out");
  EXPECT_TRUE(eventually(3000, [&] {
    return x_title(win).find("PIXVM running (waits skipped)") != std::string::npos;
  })) << x_title(win);
  xdo("windowfocus --sync " + win);
  EXPECT_TRUE(eventually(5000,
                         [&] {
                           xdo("key ctrl+r");
                           return eventually(500, [&] { return count() >= 2; });
                         }))
      << readfile(d / "out") << readfile(d / "err");
  x_kill(pid);
  x_wait(pid, 5000);
}

TEST(WatchOptions, OnlyForAScriptInAFrontEnd) {
  tempdir d;
  writefile(d / "a.lua", "local x = 1\n");
  for (const std::vector<std::string> &args : {std::vector<std::string>{"--headless", d / "a.lua"},
                                               std::vector<std::string>{"launcher"}}) {
    std::vector<std::string> argv = {bin("pixdev"), "run", "--watch", "--image", d / "device.img"};
    argv.insert(argv.end(), args.begin(), args.end());
    runresult r = runprog(argv);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--watch is for a script FILE"), std::string::npos) << r.err;
  }
}

}  // namespace
