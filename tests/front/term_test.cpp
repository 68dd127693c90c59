// The terminal view in tmux: the picture in half blocks and in Braille, the
// text under it, keys with their hold time and with the keyboard protocol's
// releases, the help, frame step, and the terminal put back on every way
// out. First with fakedev, then with the whole device. Each test has its own
// tmux server on a socket in its scratch folder, killed at its end.
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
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
    if (runprog({"sh", "-c", "command -v tmux"}).status != 0)
      GTEST_SKIP() << "terminal tests skipped: no tmux";
    ASSERT_FALSE(dir.empty());
    sock = dir + "/tmux.sock";
  }
  void TearDown() override {
    shell(tmux("kill-server") + " 2>&1");
    unlink(sock.c_str());
  }
  // tmux on a server of the test's own, its socket in the test's folder.
  std::string tmux(const std::string &args) { return "tmux -S " + sock + " " + args; }

  std::string image() const { return dir + "/device.img"; }

  // pixdev run in a w x h pane on the test's image, up to the launcher's
  // prompt; skipped where the programs are not built.
  void launcher(int w, int h) {
    for (const char *p : {"pixdev", "launcher", "PIXVM"})
      if (access(bin(p).c_str(), X_OK) != 0)
        GTEST_SKIP() << "skipped until " << bin(p) << " is built";
    start(
        "env -u DISPLAY -u WAYLAND_DISPLAY PIXDEV_IMAGE=" + image() + " " + bin("pixdev") + " run",
        w, h);
    ASSERT_TRUE(shows("pixdev: launcher running")) << screen() << readfile(dir + "/err");
  }

  // Starts cmd in a w x h pane, in a UTF-8 locale unless env (NAME=VALUE
  // words) says otherwise; afterwards the shell records its exit status and
  // the terminal's settings, and waits.
  void start(const std::string &cmd, int w, int h, const std::string &more = "") {
    std::string env = "env HOME=" + dir + " XDG_CONFIG_HOME=" + dir +
                      "/cfg XDG_PICTURES_DIR=" + dir + "/pics LC_ALL=C.UTF-8 " + more + " ";
    std::string sh = env + cmd + " 2>" + dir + "/err; echo \\$? >" + dir + "/rc; stty -a >" + dir +
                     "/stty; sleep 60";
    shell(tmux("new-session -d -x " + std::to_string(w) + " -y " + std::to_string(h) +
               " \"sh -c '" + sh + "'\""));
  }
  std::string screen() { return shell(tmux("capture-pane -p")); }
  // The pane with its colours, as cells.
  std::vector<std::vector<cell>> pane() { return cells(shell(tmux("capture-pane -p -e"))); }
  bool shows(const std::string &text, int ms = 5000) {
    return eventually(ms, [&] { return screen().find(text) != std::string::npos; });
  }
  void keys(const std::string &k) { shell(tmux("send-keys " + k)); }
  // The key n times, ms apart, as a keyboard's auto-repeat sends it: paced by
  // the tmux server itself (its run-shell holds the command queue), so that
  // a loaded machine starting a client for each key does not space them out.
  void repeat(const std::string &k, int n, int ms) {
    std::string cmd;
    char pause[64];
    snprintf(pause, sizeof pause, " \\; run-shell 'sleep %g' \\; ", ms / 1000.0);
    for (int i = 0; i < n; i++) cmd += (i ? pause : "") + std::string("send-keys ") + k;
    shell(tmux(cmd));
  }
  // Bytes as the terminal would send them.
  void raw(const std::string &bytes) { keys("-H " + hexbytes(bytes)); }
  // The program in the pane (the shell's child).
  int program() {
    std::string panepid = shell(tmux("display -p '#{pane_pid}'"));
    return atoi(shell("pgrep -P " + std::to_string(atoi(panepid.c_str()))).c_str());
  }
  // Waits for the program to end: its exit status (rc < 0: any), and whether the
  // terminal is back in its usual line mode with echo.
  void ended(int rc) {
    ASSERT_TRUE(eventually(5000, [&] { return !readfile(dir + "/stty").empty(); }))
        << readfile(dir + "/err");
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
  void fake(int w = 140, int h = 45, const std::string &env = "") {
    start(std::string(FAKEDEV) + " terminal " + dir + "/log", w, h, env);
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
  // Key 1 held down through the keyboard protocol: block (2,1), dots x
  // 16..23, y 0..7, dark while held.
  raw("\x1b[?11u");
  sleepms(100);
  raw("\x1b[49u");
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
  for (int x = 1; x < 128; x++)
    ASSERT_LE(d[60 * 128 + x - 1], d[60 * 128 + x]) << "the ramp at " << x;
  EXPECT_LT(d[60 * 128], d[60 * 128 + 127]);
  std::string s = screen();
  EXPECT_NE(s.find("pixdev: FAKE running   (H: help)"), std::string::npos) << s;
  EXPECT_NE(s.find("fake console line one\n"), std::string::npos) << s;
  EXPECT_NE(s.find("fake prompt->"), std::string::npos) << s;
  keys("C-c");
  ended(0);
  EXPECT_TRUE(logged("end 0"));
}

// The Braille cells of the pane as dots: 1 inked, 0 not; w x h dots from
// cell (x0, y0), the top-left one by default. Empty when a cell there is
// not Braille.
std::vector<int> brailledots(const std::vector<std::vector<cell>> &rows, int w, int h, int x0 = 0,
                             int y0 = 0) {
  // Dot (x, y) of a cell is this bit of the code point's offset from U+2800.
  static const int bit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  std::vector<int> dots(size_t(w) * size_t(h));
  for (int r = 0; r < h / 4; r++)
    for (int cx = 0; cx < w / 2; cx++) {
      if (size_t(y0 + r) >= rows.size() || size_t(x0 + cx) >= rows[y0 + r].size()) return {};
      const std::string &ch = rows[y0 + r][x0 + cx].ch;
      if (ch.size() != 3 || uint8_t(ch[0]) != 0xE2 || (uint8_t(ch[1]) & 0xFC) != 0xA0) return {};
      int code = (uint8_t(ch[1]) & 3) << 6 | (uint8_t(ch[2]) & 0x3F);
      for (int dy = 0; dy < 4; dy++)
        for (int dx = 0; dx < 2; dx++)
          dots[size_t(4 * r + dy) * size_t(w) + size_t(2 * cx + dx)] = (code & bit[dy][dx]) != 0;
    }
  return dots;
}

// How many of the dots in [x0, x1) x [y0, y1) are inked, of 16.
int ink16(const std::vector<int> &d, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) n += d[size_t(y) * 128 + size_t(x)];
  return n * 16 / ((x1 - x0) * (y1 - y0));
}

TEST_F(Term, BrailleAt80x24AndAHelpThatFits) {
  fake(80, 24);
  raw("\x1b[?11u");
  sleepms(100);
  raw("\x1b[49u");  // key 1 held: block (2,1), dots x 16..23, y 0..7, dark
  std::vector<int> d;
  ASSERT_TRUE(eventually(3000, [&] {
    d = brailledots(pane(), 128, 64);
    return !d.empty() && ink16(d, 16, 0, 24, 8) > ink16(d, 40, 0, 48, 8);
  })) << screen();
  auto rows = pane();
  EXPECT_EQ(rows[0].size() > 64 ? rows[0][64].ch : " ", " ") << "64 cells across";
  EXPECT_NE(screen().find("pixdev: FAKE running"), std::string::npos) << screen();
  // The held block (20) is inked nearly all over, the background (220)
  // hardly, and the ramp (2 x, darkest on the left) less and less.
  EXPECT_GE(ink16(d, 16, 0, 24, 8), 12);
  EXPECT_LE(ink16(d, 40, 8, 128, 48), 3);
  int last = 17;
  for (int x = 0; x < 128; x += 16) {
    int k = ink16(d, x, 48, x + 16, 64);
    EXPECT_LE(k, last) << "the ramp at " << x;
    last = k;
  }
  EXPECT_GE(ink16(d, 0, 48, 16, 64), 12);
  EXPECT_LE(ink16(d, 112, 48, 128, 64), 3);
  // The help at 80 x 24: every line of it, the front end's own keys too.
  keys("h");
  ASSERT_TRUE(shows("DEVICE KEYS"));
  for (const char *line :
       {"validate (1,5)   Return, Keypad Enter", "quit     (10,1)  F1", "F12      screenshot",
        "Ctrl+Q   quit now", "N        one tick, paused", "help   H: close"})
    EXPECT_TRUE(shows(line, 1000)) << line << "\n" << screen();
  keys("C-q");
  ended(0);
}

// The dots of a panel drawn without greys, w x h: two dots a cell as blocks
// (" ", upper half, lower half, full) or in ASCII (" ", "'", ".", ":"), or
// eight a cell in ASCII by their number (" .:-=+*#@": the first n of the
// cell's dots inked, which ink16 over whole cells counts right). {} when a
// cell is none of them; a cell past the end of its line is blank.
enum plain { BLOCKS, ASCIIDOTS, ASCIIRAMP };
std::vector<int> plaindots(const std::vector<std::vector<cell>> &rows, plain kind, int w, int h) {
  static const std::string blocks[4] = {" ", HALF, "\xe2\x96\x84", "\xe2\x96\x88"};
  static const std::string ascii[4] = {" ", "'", ".", ":"};
  static const std::string ramp = " .:-=+*#@";
  const int cw = kind == ASCIIRAMP ? 2 : 1, chh = kind == ASCIIRAMP ? 4 : 2;
  std::vector<int> dots(size_t(w) * size_t(h));
  for (int r = 0; r < h / chh; r++)
    for (int cx = 0; cx < w / cw; cx++) {
      if (size_t(r) >= rows.size()) return {};
      // The pane's lines come without their trailing blanks.
      const std::string &ch = size_t(cx) < rows[r].size() ? rows[r][cx].ch : blocks[0];
      int n = -1;
      for (int k = 0; k < 4 && kind != ASCIIRAMP; k++)
        if (ch == (kind == BLOCKS ? blocks : ascii)[k]) n = k;
      if (kind == ASCIIRAMP && ch.size() == 1 && ramp.find(ch) != std::string::npos)
        n = int(ramp.find(ch));
      if (n < 0) return {};
      for (int k = 0; k < cw * chh; k++) {
        bool on = kind == ASCIIRAMP ? k < n : (n >> k & 1) != 0;
        dots[size_t(chh * r + k / cw) * size_t(w) + size_t(cw * cx + k % cw)] = on;
      }
    }
  return dots;
}

// The terminal view honours its terminal: NO_COLOR gives no colour codes,
// a locale that is not UTF-8 ASCII characters and a notice, whichever size
// the panel is drawn at. The fake device's panel: a ramp along the bottom
// (darkest on the left) under a light background.
TEST_F(Term, NoColourAndALocaleThatIsNotUtf8) {
  enum kind { GREYS, BRAILLE, DOTS, ASCII, RAMP };
  struct {
    const char *name, *env;
    int w, h;
    kind drawing;
    bool colour, notice;
  } cases[] = {
      {"NoColourBlocks", "NO_COLOR=1", 140, 45, DOTS, false, false},
      {"NoColourBraille", "NO_COLOR=yes", 80, 24, BRAILLE, false, false},
      {"EmptyNoColourIsNone", "NO_COLOR=", 140, 45, GREYS, true, false},
      {"CLocaleBlocks", "LC_ALL=C", 140, 45, ASCII, true, true},
      {"PosixLocaleBrailleNoColour", "LC_ALL=POSIX NO_COLOR=1", 80, 24, RAMP, false, true},
      {"Latin1ByItsName", "LC_ALL= LANG=xx_YY.ISO-8859-1", 80, 24, RAMP, true, true},
      {"Utf8ByItsName", "LC_ALL= LANG=xx_YY.UTF-8", 80, 24, BRAILLE, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A server of its own for each case: one killed may still be going
    // when the next starts.
    shell(tmux("kill-server") + " 2>&1");
    sock = dir + "/" + c.name + ".sock";
    unlink((dir + "/stty").c_str());
    fake(c.w, c.h, c.env);
    std::vector<int> d;
    std::vector<std::vector<cell>> rows;
    ASSERT_TRUE(eventually(3000, [&] {
      rows = pane();
      if (c.drawing == GREYS) return !panel(rows, 128, 64).empty();
      d = c.drawing == BRAILLE ? brailledots(rows, 128, 64)
                               : plaindots(rows,
                                           c.drawing == DOTS    ? BLOCKS
                                           : c.drawing == ASCII ? ASCIIDOTS
                                                                : ASCIIRAMP,
                                           128, 64);
      return !d.empty() && ink16(d, 0, 48, 16, 64) > ink16(d, 112, 48, 128, 64);
    })) << screen();
    if (c.drawing != GREYS) {
      EXPECT_LE(ink16(d, 40, 8, 128, 48), 3) << "the light background";
      int last = 17;
      for (int x = 0; x < 128; x += 16) {
        EXPECT_LE(ink16(d, x, 48, x + 16, 64), last) << "the ramp at " << x;
        last = ink16(d, x, 48, x + 16, 64);
      }
    }
    int coloured = 0;
    for (int r = 0; r < (c.w < 128 ? 16 : 32); r++)
      for (const cell &k : rows[size_t(r)]) coloured += k.fg >= 0 || k.bg >= 0;
    EXPECT_EQ(coloured > 0, c.colour) << coloured << " cells in colour";
    EXPECT_EQ(shows("the locale is not UTF-8: the panel in ASCII", c.notice ? 3000 : 200), c.notice)
        << screen();
    keys("C-q");
    ended(0);
  }
}

// TERM=dumb is no terminal: one line says what to use instead.
TEST_F(Term, DumbTerminalIsNoTerminal) {
  for (const char *p : {"pixdev", "launcher", "PIXVM"})
    if (access(bin(p).c_str(), X_OK) != 0) GTEST_SKIP() << bin(p) << " is not built";
  start("env -u DISPLAY -u WAYLAND_DISPLAY TERM=dumb PIXDEV_IMAGE=" + image() + " " +
            bin("pixdev") + " run",
        80, 24);
  ended(2);
  EXPECT_EQ(readfile(dir + "/err"),
            "pixdev run: no display for a window and no terminal for the terminal view; to run "
            "without a front end: pixdev run --headless --keys FILE ...\n");
}

// pixc writes no chunk (binary) to a terminal: -o - there is a usage error.
TEST_F(Term, ChunkNotWrittenToATerminal) {
  ASSERT_TRUE(writefile(dir + "/in.lua", "local a = 1\n"));
  start(bin("pixc") + " -o - " + dir + "/in.lua", 80, 24);
  ended(2);
  EXPECT_EQ(readfile(dir + "/err")
                .rfind("pixc: -o -: a chunk is binary; standard output is a "
                       "terminal\nusage: pixc ",
                       0),
            0u)
      << readfile(dir + "/err");
}

TEST_F(Term, HelpTurnsPagesWhenEvenColumnsDoNotFit) {
  fake(40, 20);
  keys("h");
  ASSERT_TRUE(shows("help page 1/2   H: next page")) << screen();
  EXPECT_TRUE(shows("DEVICE KEYS"));
  sleepms(1100);  // well apart: a second press, not an auto-repeat
  keys("h");
  ASSERT_TRUE(shows("help page 2/2   H: close")) << screen();
  EXPECT_TRUE(shows("Ctrl+Q   quit now")) << screen();
  sleepms(1100);
  keys("h");
  EXPECT_TRUE(shows("pixdev: FAKE")) << screen();
  keys("C-c");
  ended(0);
}

// A tap is held for a frame or two of a game that reads its keys about 30
// times a second and moves the crosshair 2 dots a frame (the balloon game):
// 2 to 6 dots, never the 24 to 30 of a 400 ms hold.
TEST_F(Term, ATapHoldsAKeyForAFrameOrTwo) {
  fake();
  keys("Left");
  ASSERT_TRUE(logged("key 9 1 0"));
  std::string l = log();
  int ms = atoi(l.c_str() + l.find("held 9 1 ") + 9);
  EXPECT_GE(ms, 30) << l;
  EXPECT_LE(ms, 110) << l;
  // Auto-repeats (here 30 ms apart) keep it held from the first of them on.
  repeat("Right", 12, 30);
  ASSERT_TRUE(logged("key 9 4 0"));
  l = log();
  EXPECT_GE(atoi(l.c_str() + l.rfind("held 9 4 ") + 9), 300) << l;
  EXPECT_EQ(l.find("key 9 4 1"), l.rfind("key 9 4 1")) << "one press for the whole stream:\n" << l;
}

TEST_F(Term, PauseTwiceInQuickSuccessionAndFrameStep) {
  fake();
  keys("p");
  sleepms(250);
  keys("p");
  EXPECT_TRUE(logged("pause 1"));
  EXPECT_TRUE(logged("pause 0")) << "the second P is a press of its own";
  // Holding P: its auto-repeats do not toggle the pause again and again.
  sleepms(1100);
  keys("p");
  ASSERT_TRUE(shows("paused")) << screen();
  sleepms(400);
  repeat("p", 10, 30);
  sleepms(300);
  std::string l = log();
  EXPECT_EQ(l.find("pause 1", l.find("pause 0")), l.rfind("pause 1")) << l;
  EXPECT_EQ(l.rfind("pause 0"), l.find("pause 0")) << l;
  // Frame step, paused: N runs one tick; not while running.
  EXPECT_TRUE(shows("P: resume   N: one tick"));
  keys("n");
  EXPECT_TRUE(logged("step"));
  EXPECT_TRUE(shows("paused, 1 tick on")) << screen();
  sleepms(1100);
  keys("n");
  EXPECT_TRUE(shows("paused, 2 ticks on")) << screen();
  sleepms(1100);
  keys("p");
  EXPECT_TRUE(eventually(3000, [&] {
    std::string k = log();
    return k.rfind("pause 0") > k.rfind("step");
  }));
  sleepms(1100);
  keys("n");
  sleepms(300);
  l = log();
  EXPECT_EQ(l.find("step", l.find("step", l.find("step") + 1) + 1), std::string::npos)
      << "two steps:\n"
      << l;
  keys("C-c");
  ended(0);
}

// Where the terminal answers the keyboard protocol's query, keys are held
// from their press to their release, repeats change nothing, and one-shot
// keys act at once on each press.
TEST_F(Term, KeyboardProtocolPressAndRelease) {
  fake();
  raw("\x1b[?11u");  // the terminal's answer: flags 1, 2 and 8 on
  sleepms(200);
  raw("\x1b[1;1:1D");  // Left pressed
  ASSERT_TRUE(logged("key 9 1 1"));
  raw("\x1b[1;1:2D");
  sleepms(300);
  raw("\x1b[1;1:2D");
  sleepms(300);
  EXPECT_EQ(log().find("key 9 1 0"), std::string::npos) << "held while the key is\n" << log();
  raw("\x1b[1;1:3D");  // released
  ASSERT_TRUE(logged("key 9 1 0"));
  std::string l = log();
  EXPECT_GE(atoi(l.c_str() + l.find("held 9 1 ") + 9), 550) << l;
  EXPECT_EQ(l.find("key 9 1 1"), l.rfind("key 9 1 1")) << l;
  // Digits and Enter as protocol codes; P twice 100 ms apart: pause, resume.
  raw("\x1b[49u");
  ASSERT_TRUE(logged("key 2 1 1"));
  raw("\x1b[49;1:3u\x1b[13u\x1b[13;1:3u");
  EXPECT_TRUE(logged("key 2 1 0"));
  EXPECT_TRUE(logged("key 1 5 0"));
  raw("\x1b[112u\x1b[112;1:3u");
  sleepms(100);
  raw("\x1b[112u\x1b[112;1:3u");
  EXPECT_TRUE(logged("pause 1"));
  EXPECT_TRUE(logged("pause 0"));
  raw("\x1b[99;5u");  // Ctrl+C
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
  EXPECT_TRUE(shows("R: run again"));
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
  // The file's name as it is on the screen, the whole paths on standard error.
  ASSERT_TRUE(shows("screenshot saved: pixdev-")) << screen();
  std::string files = shell("ls " + dir + "/pics");
  EXPECT_NE(files.find("-x8.png"), std::string::npos) << files;
  size_t at = screen().find("screenshot saved: ") + 18;
  std::string name = screen().substr(at, screen().find(".png", at) + 4 - at);
  EXPECT_NE(files.find(name + "\n"), std::string::npos) << name << " in " << files;
  EXPECT_TRUE(eventually(3000, [&] {
    return readfile(dir + "/err").find("pixdev: screenshot " + dir + "/pics/" + name + " and ") !=
           std::string::npos;
  })) << readfile(dir + "/err");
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
  ASSERT_NO_FATAL_FAILURE(launcher(140, 45));
  if (IsSkipped()) return;
  std::string img = image();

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
  EXPECT_EQ(
      readfile(dir + "/err"),
      "pixdev: the program died of signal 15\npixdev: stopped; the program ended with status 143\n");
  EXPECT_NE(runprog({bin("pixdev"), "dir", "--image", img}).out.find("\n1    LUA "),
            std::string::npos);
  runresult again = pixdevrun(img, {"--until", "2000"}, "0 down 2\n300 up 2\n");
  EXPECT_NE((again.out + again.err).find("execution:le segment"), std::string::npos)
      << again.out << again.err;
  EXPECT_EQ(again.status, 124) << again.out << again.err;
}

// The device's tick count in an image file's bytes (-1 for a short file).
long ticks(const std::string &img) {
  if (img.size() != IMG_SIZE) return -1;
  uint32_t t;
  memcpy(&t, img.data() + IMG_MEMSIZE + offsetof(hwpage, ticks), sizeof t);
  return long(t);
}

// The title menu in an 80 x 24 terminal: its texts dot by dot in Braille
// against the screen planes (light: no dot, black: every dot, grey: one
// dither pattern, the same wherever the grey is); then pause and frame step
// run the device one tick at a time.
TEST_F(Term, TitleMenuReadableAt80x24AndFrameStep) {
  ASSERT_NO_FATAL_FAILURE(launcher(80, 24));
  if (IsSkipped()) return;
  std::string img = image();
  keys("1");
  ASSERT_TRUE(shows("pixdev: PIXVM running", 15000)) << screen() << readfile(dir + "/err");
  auto planes = [&] { return readfile(img).substr(LIN_SCREEN, 0x1000); };
  std::string why = "never looked";
  bool ok = false;
  // Up to 30 s: the menu comes some 6 s of device time after the start.
  for (int tries = 0; tries < 100 && !ok; tries++) {
    std::string a = planes();
    sleepms(300);
    std::string im = readfile(img);
    if (a != im.substr(LIN_SCREEN, 0x1000) || panelmode(im) != PANEL_GREY) continue;
    std::vector<int> d = brailledots(pane(), 128, 64);
    if (d.empty()) {
      why = "no Braille panel";
      continue;
    }
    long n[3] = {0, 0, 0}, inked[3] = {0, 0, 0};
    int pattern[4][4];
    memset(pattern, -1, sizeof pattern);
    why = "";
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 128; x++) {
        int k = screendark(im, true, x, y), dot = d[size_t(y) * 128 + size_t(x)];
        n[k]++;
        inked[k] += dot;
        int &p = pattern[y % 4][x % 4];
        if (k == 1 && p >= 0 && p != dot && why.empty())
          why = "grey dot " + std::to_string(x) + "," + std::to_string(y) + " breaks the pattern";
        if (k == 1) p = dot;
      }
    if (why.empty() && (n[0] == 0 || n[2] == 0)) why = "not both light and black";
    if (why.empty() && inked[0] != 0) why = std::to_string(inked[0]) + " light dots inked";
    if (why.empty() && inked[2] != n[2])
      why = std::to_string(n[2] - inked[2]) + " black dots not inked";
    ok = why.empty();
  }
  ASSERT_TRUE(ok) << why << "\n" << screen();

  keys("p");
  ASSERT_TRUE(shows("P: resume   N: one tick")) << screen();
  long t0 = ticks(readfile(img));
  sleepms(300);
  ASSERT_EQ(ticks(readfile(img)), t0 = ticks(readfile(img))) << "paused";
  for (int k = 1; k <= 3; k++) {
    sleepms(1100);  // each N a press of its own
    keys("n");
    EXPECT_TRUE(eventually(3000, [&] { return ticks(readfile(img)) == t0 + k; }))
        << "step " << k << ": " << ticks(readfile(img)) - t0 << " ticks on";
    sleepms(200);
    EXPECT_EQ(ticks(readfile(img)), t0 + k) << "held again after the step";
  }
  EXPECT_TRUE(shows("paused, 3 ticks on")) << screen();
  sleepms(1100);
  keys("p");
  EXPECT_TRUE(eventually(3000, [&] { return ticks(readfile(img)) > t0 + 10; })) << "running again";
  keys("C-c");
  ended(-1);
}

// The centres of the balloon game's crosshair in an image file's bytes: a
// plus of five black dots whose four corners are not black, left of the
// score column (x < 97), at row y.
std::vector<int> crosshairs(const std::string &img, int y) {
  std::vector<int> xs;
  auto black = [&](int x, int yy) { return screendark(img, true, x, yy) == 2; };
  for (int x = 2; x < 96; x++)
    if (black(x, y) && black(x - 1, y) && black(x + 1, y) && black(x, y - 1) && black(x, y + 1) &&
        !black(x - 1, y - 1) && !black(x + 1, y - 1) && !black(x - 1, y + 1) &&
        !black(x + 1, y + 1))
      xs.push_back(x);
  return xs;
}

// In play, one tap of Left moves the crosshair (2 dots a frame) by one to
// three frames' worth: 2, 4 or 6 dots.
TEST_F(Term, ATapMovesTheCrosshairAFewDots) {
  ASSERT_NO_FATAL_FAILURE(launcher(80, 24));
  if (IsSkipped()) return;
  std::string img = image();
  keys("1");
  ASSERT_TRUE(shows("pixdev: PIXVM running", 15000)) << screen() << readfile(dir + "/err");
  // The title menu: grey mode, and planes that stay as they are.
  auto planes = [&] { return readfile(img).substr(LIN_SCREEN, 0x1000); };
  ASSERT_TRUE(eventually(20000, [&] {
    std::string a = planes();
    sleepms(300);
    return panelmode(readfile(img)) == PANEL_GREY && a == planes();
  }));
  // A tap of the validate key is seen: the play screen, its column line
  // (black and grey dots) at x 97.
  auto playing = [&] {
    std::string im = readfile(img);
    for (int y = 2; y < 62; y++)
      if (screendark(im, true, 97, y) == 0) return false;
    return true;
  };
  for (int k = 0; k < 12 && !playing(); k++) {
    keys("Enter");
    eventually(1500, playing);
  }
  ASSERT_TRUE(playing()) << "no play screen\n"
                         << screen() << [&] {
                              std::string im = readfile(img), col;
                              for (int y = 0; y < 64; y++)
                                col += char('0' + screendark(im, true, 97, y));
                              return col;
                            }();
  // The crosshair starts at (70, 32); a balloon passing over it hides it a while.
  std::vector<int> at;
  ASSERT_TRUE(eventually(
      10000, [&] { return (at = crosshairs(readfile(img), 32)) == std::vector<int>{70}; }))
      << at.size() << " crosshairs on row 32";
  keys("Left");
  sleepms(600);
  ASSERT_TRUE(eventually(10000, [&] { return (at = crosshairs(readfile(img), 32)).size() == 1; }));
  int moved = 70 - at[0];
  EXPECT_TRUE(moved == 2 || moved == 4 || moved == 6) << "moved " << moved << " dots";
  keys("C-c");
  ended(-1);
}

// A stop signal to pixdev in the terminal view: the launcher stops at its
// next key read, the terminal is put back, pixdev exits with 128 + the
// signal, and nothing holds the image after it.
TEST_F(Term, StopSignalsToPixdevEndTheRunWith128PlusTheSignal) {
  for (const char *p : {"pixdev", "launcher"})
    if (access(bin(p).c_str(), X_OK) != 0)
      GTEST_SKIP() << "skipped until " << bin(p) << " is built";
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    sock = dir + "/tmux-stop-" + std::to_string(sig) + ".sock";
    std::string img = dir + "/device.img";
    start("env -u DISPLAY -u WAYLAND_DISPLAY PIXDEV_IMAGE=" + img + " " + bin("pixdev") + " run",
          140, 45);
    ASSERT_TRUE(shows("pixdev: launcher running")) << screen() << readfile(dir + "/err");
    int pid = program();
    ASSERT_GT(pid, 0);
    kill(pid, sig);
    ended(128 + sig);
    runresult next = pixdevrun(img, {"--until", "100"});
    EXPECT_EQ(next.status, 124) << next.err;
    shell(tmux("kill-server") + " 2>&1");
    unlink(sock.c_str());
    unlink((dir + "/stty").c_str());
  }
}

// A script in a loop that calls nothing of the device's, in the terminal
// view: Ctrl+Q, Ctrl-C and SIGTERM to pixdev each end it with 143, and
// pixdev never has to kill the program.
TEST_F(Term, QuitEndsAScriptLoopingWithoutCalls) {
  for (const char *p : {"pixdev", "PIXVM", "pixc"})
    if (access(bin(p).c_str(), X_OK) != 0)
      GTEST_SKIP() << "skipped until " << bin(p) << " is built";
  std::string script = dir + "/loop.lua";
  ASSERT_TRUE(writefile(script, "g.print('looping')\nwhile true do end\n"));
  for (const char *way : {"C-q", "C-c", "SIGTERM"}) {
    SCOPED_TRACE(way);
    sock = dir + "/tmux-loop-" + std::string(way) + ".sock";
    start("env -u DISPLAY -u WAYLAND_DISPLAY PIXDEV_IMAGE=" + image() + " " + bin("pixdev") +
              " run --no-wait " + script,
          140, 45);
    ASSERT_TRUE(shows("looping", 15000)) << screen() << readfile(dir + "/err");
    usleep(300000);
    if (std::string(way) == "SIGTERM") {
      int pid = program();
      ASSERT_GT(pid, 0);
      kill(pid, SIGTERM);
    } else {
      keys(way);
    }
    ended(128 + SIGTERM);
    EXPECT_EQ(readfile(dir + "/err").find("killed"), std::string::npos) << readfile(dir + "/err");
    shell(tmux("kill-server") + " 2>&1");
    unlink(sock.c_str());
    unlink((dir + "/stty").c_str());
  }
}

// The image cut short by another process under the terminal view: the
// run ends with status 125 and the message, and the terminal is put back.
TEST_F(Term, ImageCutShortEndsTheRunWithAMessage) {
  for (const char *p : {"pixdev", "launcher"})
    if (access(bin(p).c_str(), X_OK) != 0)
      GTEST_SKIP() << "skipped until " << bin(p) << " is built";
  std::string img = dir + "/device.img";
  start("env -u DISPLAY -u WAYLAND_DISPLAY PIXDEV_IMAGE=" + img + " " + bin("pixdev") + " run", 140,
        45);
  ASSERT_TRUE(shows("pixdev: launcher running")) << screen() << readfile(dir + "/err");
  ASSERT_EQ(truncate(img.c_str(), 4096), 0);
  ended(125);
  EXPECT_NE(readfile(dir + "/err").find(img + " was cut short by another process"),
            std::string::npos)
      << readfile(dir + "/err");
}

// The inspector at 80 x 24: F3 opens it in the panel's place, its sheets
// one after another. The first holds the state, whose values come from the
// image's own bytes (grey mode flips the display start between the two
// screen planes, so the start reads as that pair); the next ones each hold a display page in Braille,
// dot for dot the known picture, with its name and, for a page the display
// shows, the mark. F3 on the last sheet closes it and the device is back.
TEST_F(Term, InspectorSheetsAt80x24) {
  for (const char *p : {"pixdev", "PIXVM", "pixc"})
    if (access(bin(p).c_str(), X_OK) != 0)
      GTEST_SKIP() << "skipped until " << bin(p) << " is built";
  std::string script = dir + "/known.lua";
  ASSERT_TRUE(writefile(script, KNOWN));
  start("env -u DISPLAY -u WAYLAND_DISPLAY PIXDEV_IMAGE=" + image() + " " + bin("pixdev") +
            " run " + script,
        80, 24);
  ASSERT_TRUE(shows("pixdev: PIXVM running", 15000)) << screen() << readfile(dir + "/err");
  ASSERT_TRUE(eventually(15000, [&] { return knowndrawn(readfile(image())); }));
  keys("F3");
  ASSERT_TRUE(shows("F3 1/")) << screen();
  std::string s = screen(), img = readfile(image());
  int sheets = atoi(s.c_str() + s.find("F3 1/") + 5);
  EXPECT_GE(sheets, 7) << "at 80 x 24 a sheet holds the state or one page\n" << s;
  uint8_t contrast = uint8_t(img[LIN_CONTRAST]);
  char want[64];
  snprintf(want, sizeof want, "contrast  %d (%02Xh)", (contrast - 0x12) / 2, contrast);
  for (const std::string &field :
       {std::string("grey      on"), std::string("start     A200/AA00"), std::string(want),
        std::string("mode      "), std::string("heap room "), std::string("slot 5"),
        std::string("col6 ")})
    EXPECT_NE(s.find(field), std::string::npos) << field << " in\n" << s;
  size_t t = s.find("time      ");
  ASSERT_NE(t, std::string::npos) << s;
  EXPECT_GT(atof(s.c_str() + t + 10), 0.0) << s.substr(t, 30);
  EXPECT_NE(s.find(" s", t + 10), std::string::npos);
  // What the program says of itself comes soon after its start.
  EXPECT_TRUE(shows("mode      buffered")) << screen();
  s = screen();
  size_t used = s.find("heap used ");
  ASSERT_NE(used, std::string::npos) << s;
  EXPECT_GT(atoi(s.c_str() + used + 10), 0) << s.substr(used, 30);
  // Slot 2 under its name, 16 x 16 dots: the crosshair, black raised.
  std::vector<std::vector<cell>> rows = pane();
  int srow = -1, scol = -1;
  for (size_t r = 0; r < rows.size() && srow < 0; r++) {
    std::string line;
    for (const cell &c : rows[r]) line += c.ch;
    if (size_t at = line.find("slot 2"); at != std::string::npos) {
      srow = int(r);
      scol = int(at);  // ASCII up to there: a byte a cell
    }
  }
  ASSERT_GE(srow, 0) << s;
  std::vector<int> slot = brailledots(rows, 16, 16, scol, srow + 1);
  ASSERT_FALSE(slot.empty()) << s;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      EXPECT_EQ(slot[size_t(y) * 16 + x], crossdark(x, y)) << "slot 2 dot " << x << "," << y;

  // Page 0, then page 1: each dot as the known picture has it.
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE("page " + std::to_string(k));
    sleepms(1100);  // well apart: a second press, not an auto-repeat
    keys("F3");
    ASSERT_TRUE(shows("F3 " + std::to_string(k + 2) + "/")) << screen();
    std::vector<int> d;
    std::string why;
    bool ok = eventually(3000, [&] {
      d = brailledots(pane(), 128, 64);
      if (d.empty()) return why = "no Braille at the top-left", false;
      for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++)
          if (d[size_t(y) * 128 + x] != knowndark(k, x, y))
            return why = "dot " + std::to_string(x) + "," + std::to_string(y), false;
      return true;
    });
    EXPECT_TRUE(ok) << why << "\n" << screen();
    std::vector<std::string> lines;
    std::string sc = screen();
    for (size_t p = 0; p < sc.size();) {
      size_t e = sc.find('\n', p);
      lines.push_back(sc.substr(p, e - p));
      p = e == std::string::npos ? sc.size() : e + 1;
    }
    ASSERT_GE(lines.size(), 3u);
    // Beside the picture (64 cells of 3 bytes, a space): the name, the role,
    // the mark.
    auto label = [&](int row) { return lines[row].size() > 193 ? lines[row].substr(193) : ""; };
    EXPECT_EQ(label(0), "page " + std::to_string(k));
    EXPECT_EQ(label(1), k ? "back 0" : "screen 0");
    EXPECT_EQ(label(2), k ? "" : "shown");
  }
  for (int k = 2; k < sheets; k++) {
    sleepms(1100);
    keys("F3");
  }
  EXPECT_TRUE(eventually(5000, [&] {
    std::string sc = screen();
    return sc.find("F3 ") == std::string::npos && sc.find("page 0") == std::string::npos;
  })) << screen();
  // The device's panel again: its picture is the screen planes' box.
  std::vector<int> d;
  EXPECT_TRUE(eventually(3000, [&] {
    d = brailledots(pane(), 128, 64);
    return !d.empty() && d[0] && !d[60 * 128 + 120];
  })) << screen();
  keys("C-q");
  ended(128 + SIGTERM);
}

}  // namespace
