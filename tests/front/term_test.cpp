// The terminal view in tmux: the picture in half blocks, the text under it,
// keys with their hold time, the help, and the terminal put back on every
// way out. First with fakedev, then with the whole device.
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/front/frontkit.h"

namespace {

// One cell of the pane: its text and, for a half block, the 256-colour
// indices of its top and bottom halves.
struct cell {
  std::string ch;
  int fg = -1, bg = -1;
};

// Parses `capture-pane -p -e` output into rows of cells.
std::vector<std::vector<cell>> cells(const std::string &cap) {
  std::vector<std::vector<cell>> rows(1);
  int fg = -1, bg = -1;
  for (size_t i = 0; i < cap.size();) {
    unsigned char c = cap[i];
    if (c == '\n') {
      rows.emplace_back();
      i++;
    } else if (c == 0x1B && i + 1 < cap.size() && cap[i + 1] == '[') {
      size_t j = i + 2;
      while (j < cap.size() && (cap[j] < 0x40 || cap[j] > 0x7E)) j++;
      if (j < cap.size() && cap[j] == 'm') {
        std::vector<int> p;
        std::string s = cap.substr(i + 2, j - i - 2);
        if (s.empty()) p.push_back(0);
        for (size_t k = 0; k <= s.size();) {
          size_t e = s.find(';', k);
          if (e == std::string::npos) e = s.size();
          p.push_back(atoi(s.substr(k, e - k).c_str()));
          k = e + 1;
        }
        for (size_t k = 0; k < p.size(); k++) {
          if (p[k] == 0) fg = bg = -1;
          if (p[k] == 39) fg = -1;
          if (p[k] == 49) bg = -1;
          if ((p[k] == 38 || p[k] == 48) && k + 2 < p.size() && p[k + 1] == 5) {
            (p[k] == 38 ? fg : bg) = p[k + 2];
            k += 2;
          }
        }
      }
      i = j + 1;
    } else {
      size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      rows.back().push_back({cap.substr(i, len), fg, bg});
      i += len;
    }
  }
  return rows;
}

const std::string HALF = "\xe2\x96\x80";  // the upper half block

class Term : public ::testing::Test {
 protected:
  void SetUp() override {
    if (runprog({"sh", "-c", "command -v tmux"}).status != 0) GTEST_SKIP() << "terminal tests skipped: no tmux";
    ASSERT_FALSE(dir.empty());
    sock = dir + "/tmux.sock";
  }
  void TearDown() override {
    shell(tmux("kill-server") + " 2>&1");
    unlink(sock.c_str());
  }
  // tmux on a server of the test's own, its socket in the test's folder.
  std::string tmux(const std::string &args) { return "tmux -S " + sock + " " + args; }

  // Starts cmd in a w x h pane; afterwards the shell records its exit
  // status and the terminal's settings, and waits.
  void start(const std::string &cmd, int w, int h) {
    std::string env = "env HOME=" + dir + " XDG_CONFIG_HOME=" + dir + "/cfg XDG_PICTURES_DIR=" + dir + "/pics ";
    std::string sh = env + cmd + " 2>" + dir + "/err; echo \\$? >" + dir + "/rc; stty -a >" + dir +
                     "/stty; sleep 60";
    shell(tmux("new-session -d -x " + std::to_string(w) + " -y " + std::to_string(h) + " \"sh -c '" + sh + "'\""));
  }
  std::string screen() { return shell(tmux("capture-pane -p")); }
  // The pane with its colours, as cells.
  std::vector<std::vector<cell>> pane() { return cells(shell(tmux("capture-pane -p -e"))); }
  bool shows(const std::string &text, int ms = 5000) {
    return eventually(ms, [&] { return screen().find(text) != std::string::npos; });
  }
  void keys(const std::string &k) { shell(tmux("send-keys " + k)); }
  // The program in the pane (the shell's child).
  int program() {
    std::string panepid = shell(tmux("display -p '#{pane_pid}'"));
    return atoi(shell("pgrep -P " + std::to_string(atoi(panepid.c_str()))).c_str());
  }
  // Waits for the program to end: its exit status (rc < 0: any), and whether the
  // terminal is back in its usual line mode with echo.
  void ended(int rc) {
    ASSERT_TRUE(eventually(5000, [&] { return !readfile(dir + "/stty").empty(); })) << readfile(dir + "/err");
    if (rc >= 0) {
      EXPECT_EQ(atoi(readfile(dir + "/rc").c_str()), rc);
    }
    std::string st = " " + readfile(dir + "/stty");
    for (char &c : st)
      if (c == '\n' || c == ';') c = ' ';
    for (const char *flag : {" icanon ", " echo ", " isig ", " icrnl ", " ixon "})
      EXPECT_NE(st.find(flag), std::string::npos) << flag << " in" << st;
  }
  std::string log() { return readfile(dir + "/log"); }
  bool logged(const std::string &line) {
    return eventually(3000, [&] { return log().find(line + "\n") != std::string::npos; });
  }
  void fake(int w = 140, int h = 45) {
    start(std::string(FAKEDEV) + " terminal " + dir + "/log", w, h);
    ASSERT_TRUE(shows("pixdev: FAKE running")) << screen() << readfile(dir + "/err");
  }

  tempdir scratch;
  const std::string dir = scratch.path;
  std::string sock;
};

// The panel's dots from the pane: grey index of each dot, w x h dots.
std::vector<int> panel(const std::vector<std::vector<cell>> &rows, int w, int h) {
  std::vector<int> dots;
  for (int r = 0; r < h / 2; r++) {
    if (size_t(r) >= rows.size() || rows[r].size() < size_t(w)) return {};
    for (int half = 0; half < 2; half++)
      for (int x = 0; x < w; x++) {
        const cell &c = rows[r][x];
        if (c.ch != HALF) return {};
        dots.push_back(half ? c.bg : c.fg);
      }
  }
  return dots;
}

TEST_F(Term, PictureStatusAndConsole) {
  fake();
  keys("1");  // block (2,1): dots x 16..23, y 0..7, dark while held
  std::vector<int> d;
  ASSERT_TRUE(eventually(3000, [&] {
    d = panel(pane(), 128, 64);
    return !d.empty() && d[20] != d[40];
  }));
  int light = d[40], dark = d[20];
  EXPECT_LT(dark, light);
  EXPECT_GE(dark, 232);
  EXPECT_LE(light, 255);
  for (int y = 0; y < 48; y++)
    for (int x = 0; x < 128; x++)
      ASSERT_EQ(d[size_t(y) * 128 + x], (y < 8 && x / 8 == 2) ? dark : light) << x << "," << y;
  for (int x = 1; x < 128; x++) ASSERT_LE(d[60 * 128 + x - 1], d[60 * 128 + x]) << "the ramp at " << x;
  EXPECT_LT(d[60 * 128], d[60 * 128 + 127]);
  std::string s = screen();
  EXPECT_NE(s.find("pixdev: FAKE running   (H: help)"), std::string::npos) << s;
  EXPECT_NE(s.find("fake console line one\n"), std::string::npos) << s;
  EXPECT_NE(s.find("fake prompt->"), std::string::npos) << s;
  keys("C-c");
  ended(0);
  EXPECT_TRUE(logged("end 0"));
}

TEST_F(Term, HalfSizeInASmallTerminal) {
  fake(80, 30);
  std::vector<int> d;
  ASSERT_TRUE(eventually(3000, [&] { return !(d = panel(pane(), 64, 32)).empty(); }));
  auto rows = pane();
  EXPECT_NE(rows[0].size() > 64 ? rows[0][64].ch : "", HALF) << "64 columns of dots";
  EXPECT_NE(rows[16].size() ? rows[16][0].ch : "", HALF) << "16 rows of cells";
  // Averaged: the ramp still rises from left to right.
  EXPECT_LT(d[30 * 64], d[30 * 64 + 63]);
  keys("C-c");
  ended(0);
}

TEST_F(Term, KeysAreHeldForAWhileThenLetGo) {
  fake();
  keys("1 Left");
  EXPECT_TRUE(logged("key 2 1 1"));
  EXPECT_TRUE(logged("key 9 1 1"));
  EXPECT_TRUE(logged("key 2 1 0"));
  EXPECT_TRUE(logged("key 9 1 0"));
  std::string l = log();
  EXPECT_LT(l.find("key 9 1 1"), l.find("key 2 1 0")) << "both down at once:\n" << l;
  const struct {
    const char *send, *line;
  } table[] = {
      {"Enter", "key 1 5 1"}, {"BSpace", "key 4 4 1"}, {"Escape", "key 7 4 1"}, {"Up", "key 9 2 1"},
      {"Down", "key 9 3 1"},  {"Right", "key 9 4 1"},  {"0", "key 1 1 1"},      {"9", "key 4 3 1"},
  };
  for (const auto &k : table) {
    keys(k.send);
    EXPECT_TRUE(logged(k.line)) << k.send;
  }
  keys("Tab");
  EXPECT_TRUE(logged("speed 4"));
  EXPECT_TRUE(logged("speed 1"));
  keys("F1");
  EXPECT_TRUE(shows("FAKE ended, status 3"));
  EXPECT_TRUE(shows("R: launcher again"));
  keys("r");
  EXPECT_TRUE(logged("relaunch"));
  EXPECT_TRUE(shows("pixdev: launcher running"));
  sleepms(500);
  keys("F1");
  EXPECT_TRUE(shows("launcher ended, status 3"));
  keys("q");
  ended(0);
}

TEST_F(Term, HelpInThePanelsPlace) {
  fake();
  keys("h");
  ASSERT_TRUE(shows("DEVICE KEYS"));
  EXPECT_TRUE(shows("validate (1,5)   Return, Keypad Enter"));
  EXPECT_TRUE(shows("F12      screenshot"));
  sleepms(600);  // past the hold time, so the next h is a new press
  keys("h");
  EXPECT_TRUE(eventually(3000, [&] { return screen().find("DEVICE KEYS") == std::string::npos; }));
  EXPECT_TRUE(eventually(3000, [&] { return !panel(pane(), 128, 64).empty(); }));
  keys("C-c");
  ended(0);
}

TEST_F(Term, ScreenshotSaysWhere) {
  fake();
  keys("F12");
  ASSERT_TRUE(shows("screenshot " + dir + "/pics/pixdev-"));
  std::string files = shell("ls " + dir + "/pics");
  EXPECT_NE(files.find("-x8.png"), std::string::npos) << files;
  keys("C-c");
  ended(0);
}

TEST_F(Term, TerminalPutBackAfterASignal) {
  for (int sig : {SIGTERM, SIGHUP}) {
    sock = dir + "/tmux-" + std::to_string(sig) + ".sock";
    fake();
    int pid = program();
    ASSERT_GT(pid, 0) << "no program in the pane";
    kill(pid, sig);
    ended(0);
    shell(tmux("kill-server") + " 2>&1");
    unlink(sock.c_str());
    unlink((dir + "/stty").c_str());
  }
}

// ---- the whole device --------------------------------------------------------

TEST_F(Term, LauncherPromptsAndTheGameOnThePanel) {
  for (const char *p : {"pixdev", "launcher", "PIXVM"})
    if (access(bin(p).c_str(), X_OK) != 0) GTEST_SKIP() << "skipped until " << bin(p) << " is built";
  std::string img = dir + "/device.img";
  start("env -u DISPLAY -u WAYLAND_DISPLAY PIXDEV_IMAGE=" + img + " " + bin("pixdev") + " run", 140, 45);
  ASSERT_TRUE(shows("pixdev: launcher running")) << screen() << readfile(dir + "/err");

  // The prompts as the panel shows them, dot by dot against the screen
  // planes; more planes dark: a darker grey (a lower index).
  auto matches = [&](bool grey) {
    std::vector<int> d = panel(pane(), 128, 64);
    if (d.empty()) return false;
    return matchplanes(
               readfile(img), grey, [&](int x, int y) { return d[size_t(y) * 128 + x]; },
               [](long a, long b) { return a < b; })
        .empty();
  };
  EXPECT_TRUE(eventually(5000, [&] { return matches(false); })) << "the prompts, dot by dot";
  // and as text under the panel, where the programs' output goes
  EXPECT_TRUE(shows("1->charger dans la memoire\n2->deja charge\n")) << screen();
  keys("1");
  ASSERT_TRUE(shows("pixdev: PIXVM running", 15000)) << screen() << readfile(dir + "/err");
  EXPECT_TRUE(shows("execution:le segment")) << screen();
  EXPECT_TRUE(eventually(15000, [&] { return matches(true); })) << "the title menu, dot by dot";

  // PIXVM ends with grey mode on and its tick handler in the vector; the
  // launcher again, then "2": the installed copy runs (it used to chain its
  // handler to itself and die of signal 11).
  std::string kids = shell("cat /proc/" + std::to_string(program()) + "/task/*/children");
  ASSERT_GT(atoi(kids.c_str()), 0) << "no PIXVM under pixdev";
  kill(atoi(kids.c_str()), SIGTERM);
  ASSERT_TRUE(shows("PIXVM ended, status 143")) << screen();
  keys("r");
  ASSERT_TRUE(shows("pixdev: launcher running")) << screen();
  keys("2");
  ASSERT_TRUE(shows("pixdev: PIXVM running", 15000)) << screen() << readfile(dir + "/err");
  EXPECT_TRUE(eventually(15000, [&] { return matches(true); })) << "the title menu again";
  EXPECT_EQ(screen().find("ended"), std::string::npos) << screen();

  // Ctrl-C stops it; the image is whole and the next run works.
  keys("C-c");
  ended(128 + SIGTERM);
  EXPECT_EQ(readfile(dir + "/err"), "pixdev: the program died of signal 15\n");
  EXPECT_NE(runprog({bin("pixdev"), "dir", "--image", img}).out.find("\n1    LUA "), std::string::npos);
  runresult again = pixdevrun(img, {"--until", "2000"}, "0 down 2\n300 up 2\n");
  EXPECT_NE((again.out + again.err).find("execution:le segment"), std::string::npos) << again.out << again.err;
  EXPECT_EQ(again.status, 124) << again.out << again.err;
}

}  // namespace
