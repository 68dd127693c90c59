// The SDL2 window under a private X server, driven with xdotool: keys,
// picture, letterbox, screenshot, recording, pause, speed, the end of a
// program. The device is fakedev, whose panel shows which keys are held.
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "front/glyph.h"
#include "tests/front/frontkit.h"
#include "tests/front/xsession.h"

namespace {

const int LIGHT = 220, DARK = 20;

// In a sanitizer build the window's libraries (X11, SDL2, Mesa) keep memory
// to the end that the leak checker would count against the program.
const char *const NOLEAKCHECK =
    "ASAN_OPTIONS=detect_leaks=0";  // fakedev's background and held-key blocks

// A test with the private X server, a scratch directory dir and one program
// under the server, pid, ended when the test is.
class XTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xwhy = x_begin(); }
  static void TearDownTestSuite() { x_stop(); }

  void SetUp() override {
    if (!xwhy.empty()) GTEST_SKIP() << "window tests skipped: " << xwhy;
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { x_kill(pid); }

  static std::string xwhy;  // why the X server is not there, "" when it is
  tempdir scratch;
  const std::string dir = scratch.path;
  int pid = -1;
};
std::string XTest::xwhy;

class Window : public XTest {
 protected:
  void SetUp() override {
    XTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fakedev = FAKEDEV;
    if (access(fakedev.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << fakedev;
    ASSERT_EQ(runprog({"mkdir", "-p", dir + "/cfg/pixdev"}).status, 0);
    ASSERT_TRUE(writefile(dir + "/cfg/pixdev/keys", "Space = validate\nSpace is nothing\n"));
    pid = x_spawn({fakedev, "window", dir + "/log"},
                  {NOLEAKCHECK, "HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/cfg",
                   "XDG_PICTURES_DIR=" + dir + "/pics"},
                  dir + "/out", dir + "/err");
    win = x_window("pixdev", 10000);
    ASSERT_FALSE(win.empty()) << "no window: " << readfile(dir + "/err");
    xdo("windowfocus --sync " + win);
    // Keys reach the window once it has the focus and reads its input: a
    // key press seen by the device marks that moment.
    ASSERT_TRUE(eventually(5000, [&] {
      xdo("key KP_9");
      return eventually(
          300, [&] { return readfile(dir + "/log").find("key 4 3 0\n") != std::string::npos; });
    })) << "the window never took keys";
    mark = readfile(dir + "/log").size();
  }

  std::string log() { return readfile(dir + "/log").substr(mark); }
  bool logged(const std::string &line) {
    return eventually(3000, [&] { return log().find(line + "\n") != std::string::npos; });
  }
  std::string title() { return x_title(win); }
  bool titled(const std::string &t) {
    return eventually(3000, [&] { return title() == t; });
  }

  std::string fakedev, win;
  size_t mark = 0;  // log() starts here, after the first key
};

// Brightness of a colour, for comparing shades whatever their tint.
int bright(uint32_t c) { return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF); }

TEST_F(Window, KeysGoDownAndUpSeveralAtOnce) {
  xdo("keydown 1 keydown Left keydown Return");
  EXPECT_TRUE(logged("key 2 1 1"));
  EXPECT_TRUE(logged("key 9 1 1"));
  EXPECT_TRUE(logged("key 1 5 1"));
  EXPECT_EQ(log().find(" 0\n"), std::string::npos) << "nothing released yet:\n" << log();
  xdo("keyup Left");
  EXPECT_TRUE(logged("key 9 1 0"));
  xdo("keyup 1 keyup Return");
  EXPECT_TRUE(logged("key 2 1 0"));
  EXPECT_TRUE(logged("key 1 5 0"));
  // The remap file's Space is the validate key too; its bad line is reported.
  xdo("key space");
  EXPECT_TRUE(eventually(3000, [&] {
    std::string l = log();
    return l.rfind("key 1 5 1") > l.find("key 1 5 0");
  }));
  EXPECT_NE(readfile(dir + "/err").find("/cfg/pixdev/keys:2: "), std::string::npos)
      << readfile(dir + "/err");
  // Front-end keys are not device keys.
  xdo("key h key h key F10 key F10");
  sleepms(300);
  std::string l = log();
  EXPECT_EQ(l.find("key 0"), std::string::npos) << l;
}

TEST_F(Window, PanelAtWholeScaleLetterboxed) {
  xdo("keydown 1 keydown Left");
  ASSERT_TRUE(logged("key 9 1 1"));
  for (auto size : {std::pair{700, 300}, std::pair{1000, 700}, std::pair{256, 128}}) {
    xdo("windowsize --sync " + win + " " + std::to_string(size.first) + " " +
        std::to_string(size.second));
    // Our own arithmetic: the largest whole scale, centred.
    const int W = size.first, H = size.second;
    int s = std::min(W / 128, H / 64), x0 = (W - 128 * s) / 2, y0 = (H - 64 * s) / 2;
    xpicture pic;
    bool ok = eventually(4000, [&] {
      pic = x_grab(win);
      if (pic.w != W || pic.h != H) return false;
      // Held key 1 = block (2,1) at dots x 16..23, y 0..7; Left = (9,1).
      return bright(pic.at(x0 + 20 * s, y0 + 4 * s)) < bright(pic.at(x0 + 40 * s, y0 + 4 * s));
    });
    ASSERT_TRUE(ok) << W << "x" << H << " got " << pic.w << "x" << pic.h;
    uint32_t light = pic.at(x0 + 40 * s, y0 + 20 * s), dark = pic.at(x0 + 16 * s, y0);
    // Every dot of the panel: its block's shade, edges exact to the pixel.
    for (int y = 0; y < 48 * s; y++)
      for (int x = 0; x < 128 * s; x++) {
        int dx = x / s, dy = y / s;
        bool held = dy < 8 && (dx / 8 == 2 || dx / 8 == 9);
        ASSERT_EQ(pic.at(x0 + x, y0 + y), held ? dark : light)
            << W << "x" << H << " at " << x << "," << y;
      }
    // The ramp: darker to the left.
    EXPECT_LT(bright(pic.at(x0 + 2 * s, y0 + 60 * s)), bright(pic.at(x0 + 120 * s, y0 + 60 * s)));
    // The border around the panel is neither shade.
    if (x0 > 0) {
      EXPECT_NE(pic.at(x0 - 1, y0 + 10), light);
      EXPECT_EQ(pic.at(0, 0), pic.at(x0 - 1, y0 + 10));
    }
    if (y0 > 0) {
      EXPECT_NE(pic.at(x0 + 10, y0 - 1), light);
    }
  }
  xdo("keyup 1 keyup Left");
}

TEST_F(Window, ScreenshotNativeAndEnlarged) {
  xdo("keydown 4");  // block (3,1): x 24..31, y 0..7
  ASSERT_TRUE(logged("key 3 1 1"));
  sleepms(100);
  xdo("key F12");
  // pixdev's own messages go to standard error; standard output is the
  // programs' alone.
  std::string out;
  ASSERT_TRUE(eventually(4000, [&] {
    return (out = readfile(dir + "/err")).find("screenshot ") != std::string::npos;
  }));
  EXPECT_EQ(readfile(dir + "/out").find("screenshot"), std::string::npos);
  xdo("keyup 4");
  size_t a = out.find(dir + "/pics/"), and_ = out.find(" and ", a), nl = out.find('\n', and_);
  ASSERT_NE(a, std::string::npos) << out;
  std::string native = out.substr(a, and_ - a), big = out.substr(and_ + 5, nl - and_ - 5);
  int w, h, ch;
  std::vector<uint8_t> px;
  ASSERT_TRUE(png_read(native, &w, &h, &ch, &px)) << native;
  ASSERT_EQ(w, 128);
  ASSERT_EQ(h, 64);
  ASSERT_EQ(ch, 1);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 128; x++) {
      int want = y >= 48 ? 2 * x : (y < 8 && x / 8 == 3) ? DARK : LIGHT;
      ASSERT_EQ(px[size_t(y) * 128 + x], want) << x << "," << y;
    }
  ASSERT_TRUE(png_read(big, &w, &h, &ch, &px)) << big;
  ASSERT_EQ(ch, 3);
  ASSERT_EQ(w % 128, 0);
  int s = w / 128;
  ASSERT_GE(s, 2);
  ASSERT_EQ(h, 64 * s);
  auto rgb = [&](int x, int y) {
    const uint8_t *p = &px[(size_t(y) * size_t(w) + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
  };
  EXPECT_EQ(rgb(24 * s, 0), rgb(31 * s + s - 1, 7 * s + s - 1));
  EXPECT_LT(bright(rgb(24 * s, 0)), bright(rgb(32 * s, 0)));
  EXPECT_EQ(rgb(32 * s, 0), rgb(127 * s, 47 * s));
  // Taken at once again: new names, the first pictures untouched.
  xdo("key F12");
  ASSERT_TRUE(eventually(4000, [&] {
    std::string o = readfile(dir + "/err");
    return o.find("screenshot ", o.find("screenshot ") + 1) != std::string::npos;
  }));
  std::string o = readfile(dir + "/err");
  EXPECT_EQ(o.find(native, o.find(native) + 1), std::string::npos) << o;
}

TEST_F(Window, RecordingPauseAndFast) {
  xdo("key F9");
  ASSERT_TRUE(titled("pixdev: FAKE running [recording]"));
  xdo("keydown 0");
  sleepms(200);
  xdo("keyup 0");
  sleepms(200);
  xdo("key F9");
  std::string out;
  ASSERT_TRUE(eventually(
      4000, [&] { return (out = readfile(dir + "/err")).find(" frames)") != std::string::npos; }));
  size_t a = out.find("recording " + dir), e = out.find(" (", a);
  ASSERT_NE(a, std::string::npos) << out;
  std::string rec = out.substr(a + 10, e - a - 10);
  EXPECT_EQ(rec.substr(rec.size() - 9), "-rec.apng") << "named for what it is";
  std::string b = readfile(rec);
  ASSERT_GT(b.size(), 8u);
  EXPECT_NE(b.find("acTL"), std::string::npos);
  // Key 0 went down and up while recording: at least three pictures.
  EXPECT_GE(atoi(out.c_str() + e + 2), 3) << out;
  int w, h, ch;
  std::vector<uint8_t> px;
  EXPECT_TRUE(png_read(rec, &w, &h, &ch, &px)) << "an ordinary PNG reader shows its first frame";

  // F8: the same as a GIF.
  xdo("key F8");
  ASSERT_TRUE(titled("pixdev: FAKE running [recording]"));
  xdo("keydown 0");
  sleepms(200);
  xdo("keyup 0");
  sleepms(200);
  xdo("key F8");
  ASSERT_TRUE(eventually(4000, [&] {
    return (out = readfile(dir + "/err")).find("-rec.gif (") != std::string::npos;
  }));
  a = out.rfind("recording " + dir), e = out.find(" (", a);
  std::string gif = readfile(out.substr(a + 10, e - a - 10));
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  EXPECT_EQ(gif.back(), ';');
  EXPECT_GE(atoi(out.c_str() + e + 2), 3) << out;

  xdo("key p");
  EXPECT_TRUE(logged("pause 1"));
  EXPECT_TRUE(titled("pixdev: FAKE paused"));
  xdo("key p");
  EXPECT_TRUE(logged("pause 0"));
  xdo("keydown Tab");
  EXPECT_TRUE(logged("speed 4"));
  EXPECT_TRUE(titled("pixdev: FAKE running (fast)"));
  xdo("keyup Tab");
  EXPECT_TRUE(logged("speed 1"));
}

TEST_F(Window, EndOfProgramThenLauncherAgainThenQuit) {
  xdo("key q key r");  // while the program runs, R and Q do nothing
  xdo("key F1");
  ASSERT_TRUE(titled("pixdev: FAKE ended, status 3"));
  EXPECT_EQ(log().find("relaunch"), std::string::npos);
  xdo("key r");
  EXPECT_TRUE(logged("relaunch"));
  EXPECT_TRUE(titled("pixdev: launcher running"));
  xdo("key F1");
  ASSERT_TRUE(titled("pixdev: launcher ended, status 3"));
  xdo("key q");
  EXPECT_EQ(x_wait(pid, 5000), 0);
  pid = -1;
  EXPECT_TRUE(logged("end 0"));
}

// ---- the text boxes, pixel by pixel --------------------------------------------

const uint32_t INK = 0xE4ECC8;  // the boxes' text colour

// The rectangle holding every pixel of colour c; w == 0 when there is none.
struct rect {
  int x = 0, y = 0, w = 0, h = 0;
};
rect extent(const xpicture &pic, uint32_t c) {
  int x0 = pic.w, y0 = pic.h, x1 = -1, y1 = -1;
  for (int y = 0; y < pic.h; y++)
    for (int x = 0; x < pic.w; x++)
      if (pic.at(x, y) == c) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  if (x1 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Whether line is written at (x, y) at scale s in the 5 x 7 font, 6 x 9
// cells: each glyph dot a square of s x s ink pixels, every other dot of the
// glyph no ink. "" when it is, else where not.
std::string written(const xpicture &pic, int x, int y, int s, const std::string &line) {
  for (size_t i = 0; i < line.size(); i++) {
    const uint8_t *g = font_glyph(line[i]);
    for (int gy = 0; gy < FONT_H; gy++)
      for (int gx = 0; gx < FONT_W; gx++) {
        bool dot = g[gy] & (0x10 >> gx);
        for (int py = 0; py < s; py++)
          for (int px = 0; px < s; px++) {
            int X = x + (int(i) * CELL_W + gx) * s + px, Y = y + gy * s + py;
            if (X >= pic.w || Y >= pic.h || (pic.at(X, Y) == INK) != dot)
              return "'" + std::string(1, line[i]) + "' of \"" + line + "\" at dot " +
                     std::to_string(gx) + "," + std::to_string(gy);
          }
      }
  }
  return "";
}

// The scale at which the box's first line is written at the top-left of all
// its ink; 0 when at none.
int scaleof(const xpicture &pic, const std::string &first, std::string *why) {
  rect r = extent(pic, INK);
  if (!r.w) return *why = "no text", 0;
  for (int s = 1; s <= 8; s++)
    if ((*why = written(pic, r.x, r.y, s, first)).empty()) return s;
  return 0;
}

// Every pixel of a that shows something other than the background bg is
// the same in b: the box hides nothing the program drew.
std::string hidesnothing(const xpicture &a, const xpicture &b, uint32_t bg) {
  if (a.w != b.w || a.h != b.h) return "not the same size";
  for (int y = 0; y < a.h; y++)
    for (int x = 0; x < a.w; x++)
      if (a.at(x, y) != bg && a.at(x, y) != b.at(x, y))
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " hidden";
  return "";
}

TEST_F(Window, HelpScalesWithTheWindowAndFullScreen) {
  xpicture pic;
  auto grab = [&] { return pic = x_grab(win), pic.w > 0; };
  xdo("key h");
  std::string why;
  int s = 0;
  ASSERT_TRUE(eventually(10000, [&] {
    return grab() && (s = scaleof(pic, "DEVICE KEYS", &why)) > 0;
  })) << why;
  // 896 x 448 or so: twice the font's size at least, the front end's keys in
  // it too (beside the device's, or below).
  EXPECT_GE(s, std::min(pic.w, 2 * pic.h) / 448) << pic.w << "x" << pic.h;
  EXPECT_GE(s, 2) << pic.w << "x" << pic.h;
  rect box = extent(pic, INK);
  EXPECT_GT(box.w, pic.w / 2) << "the help uses the window";

  // Full screen: the screen's size, the panel at a whole scale, letterboxed;
  // the help larger still. Alt+Enter leaves it.
  int w0 = pic.w, h0 = pic.h;
  xdo("key F11");
  ASSERT_TRUE(eventually(10000, [&] { return grab() && pic.w == 1280 && pic.h == 1024; }))
      << pic.w << "x" << pic.h;
  int s2 = 0;
  ASSERT_TRUE(eventually(10000, [&] {
    return grab() && (s2 = scaleof(pic, "DEVICE KEYS", &why)) > 0;
  })) << why;
  EXPECT_GT(s2, s);
  xdo("key h");
  ASSERT_TRUE(eventually(10000, [&] { return grab() && extent(pic, INK).w == 0; }));
  // 1280 / 128 = 10: 1280 x 640 from row 192, the border above and below.
  uint32_t border = pic.at(5, 5);
  EXPECT_EQ(pic.at(640, 191), border);
  EXPECT_EQ(pic.at(640, 832), border);
  EXPECT_NE(pic.at(640, 192), border);
  EXPECT_NE(pic.at(640, 831), border);
  EXPECT_EQ(pic.at(5 * 10 + 3, 60 * 10 + 192), pic.at(5 * 10 + 9, 60 * 10 + 192 + 9))
      << "one ramp dot, 10 x 10";
  xdo("key alt+Return");
  ASSERT_TRUE(eventually(10000, [&] { return grab() && pic.w == w0 && pic.h == h0; }))
      << pic.w << "x" << pic.h;
  EXPECT_EQ(log().find("key 1 5"), std::string::npos) << "Alt+Enter is not the validate key\n"
                                                      << log();
}

TEST_F(Window, PauseAndEndBoxesHideNothingAndGoAway) {
  xdo("keydown 1");  // block (2,1) dark: something the program drew at the top
  ASSERT_TRUE(logged("key 2 1 1"));
  xpicture before, pic;
  auto grab = [&](xpicture *p) { return *p = x_grab(win), p->w > 0; };
  ASSERT_TRUE(eventually(3000, [&] { return grab(&before) && extent(before, INK).w == 0; }));
  // The background: the panel's light dots, left of the held block.
  int s = std::min(before.w / 128, before.h / 64), x0 = (before.w - 128 * s) / 2,
      y0 = (before.h - 64 * s) / 2;
  uint32_t bg = before.at(x0 + 40 * s, y0 + 20 * s);

  xdo("key p");
  ASSERT_TRUE(logged("pause 1"));
  std::string why;
  ASSERT_TRUE(eventually(3000, [&] { return grab(&pic) && scaleof(pic, "paused", &why) > 0; }))
      << why;
  EXPECT_EQ(hidesnothing(before, pic, bg), "");
  rect r = extent(pic, INK);
  int bs = scaleof(pic, "paused", &why);
  EXPECT_EQ(written(pic, r.x, r.y + CELL_H * bs, bs, "P: resume   N: one tick"), "");
  xdo("key n");
  EXPECT_TRUE(logged("step"));
  EXPECT_TRUE(eventually(3000, [&] {
    return grab(&pic) && scaleof(pic, "paused, 1 tick on", &why) > 0;
  })) << why;
  xdo("key p");
  ASSERT_TRUE(logged("pause 0"));
  EXPECT_TRUE(eventually(3000, [&] { return grab(&pic) && extent(pic, INK).w == 0; }));

  xdo("key F1");
  ASSERT_TRUE(titled("pixdev: FAKE ended, status 3"));
  ASSERT_TRUE(logged("key 10 1 0"));
  ASSERT_TRUE(eventually(3000, [&] {
    return grab(&pic) && scaleof(pic, "FAKE ended, status 3", &why) > 0;
  })) << why;
  EXPECT_EQ(hidesnothing(before, pic, bg), "");
  r = extent(pic, INK);
  bs = scaleof(pic, "FAKE ended, status 3", &why);
  EXPECT_EQ(written(pic, r.x, r.y + CELL_H * bs, bs, "R: run again   Q: quit"), "");
  // Any other key puts it away; the panel is whole again.
  xdo("key 5");
  ASSERT_TRUE(eventually(3000, [&] { return grab(&pic) && extent(pic, INK).w == 0; }));
  ASSERT_TRUE(logged("key 3 2 0"));
  EXPECT_TRUE(eventually(
      3000, [&] { return grab(&pic) && hidesnothing(before, pic, 0xFFFFFFFFu).empty(); }));
  xdo("keyup 1");
  xdo("key r");
  EXPECT_TRUE(logged("relaunch"));
}

TEST_F(Window, ConsoleGoesToStandardOutputAndErrorByteForByte) {
  EXPECT_TRUE(eventually(3000, [&] {
    return readfile(dir + "/out") == "fake console line one\nfake prompt->";
  })) << readfile(dir + "/out");
  EXPECT_NE(readfile(dir + "/err").find("\nfake error line\n"), std::string::npos)
      << readfile(dir + "/err");
}

TEST_F(Window, ClosingTheWindowQuits) {
  xdo("keydown 5");
  ASSERT_TRUE(logged("key 3 2 1"));
  ASSERT_TRUE(x_close(win));
  EXPECT_EQ(x_wait(pid, 5000), 0) << readfile(dir + "/err") << readfile(dir + "/out");
  pid = -1;
  // Keys held at the end are let go.
  EXPECT_TRUE(logged("key 3 2 0"));
  EXPECT_TRUE(logged("end 0"));
}

TEST_F(Window, CtrlCInTheShellQuits) {
  xdo("keydown 6");
  ASSERT_TRUE(logged("key 3 3 1"));
  kill(pid, SIGINT);
  EXPECT_EQ(x_wait(pid, 5000), 0);
  pid = -1;
  EXPECT_TRUE(logged("key 3 3 0"));
  EXPECT_TRUE(logged("end 0"));
}

}  // namespace

// ---- the whole device: pixdev, the launcher and the game ---------------------

namespace {

// matchplanes for a window picture: the brighter colour is the lighter.
template <typename F>
std::string matchgrey(const std::string &img, F shade) {
  return matchplanes(img, true, shade,
                     [](long a, long b) { return bright(uint32_t(a)) < bright(uint32_t(b)); });
}

class Device : public XTest {
 protected:
  void SetUp() override {
    XTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char *p : {"pixdev", "launcher", "PIXVM"})
      if (access(bin(p).c_str(), X_OK) != 0)
        GTEST_SKIP() << "skipped until " << bin(p) << " is built";
  }
};

// A stop signal to pixdev in the window (SIGHUP too, which the window
// itself does not take): the launcher stops at its next key read, pixdev
// exits with 128 + the signal, and the image is free for the next run.
TEST_F(Device, StopSignalsToPixdevEndTheRunWith128PlusTheSignal) {
  std::string img = dir + "/device.img";
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    pid = x_spawn({bin("pixdev"), "run"}, {NOLEAKCHECK, "PIXDEV_IMAGE=" + img, "HOME=" + dir},
                  dir + "/out", dir + "/err");
    ASSERT_TRUE(eventually(
        10000, [&] { return readfile(dir + "/out").find("2->deja charge") != std::string::npos; }))
        << readfile(dir + "/out") << readfile(dir + "/err");
    kill(pid, sig);
    EXPECT_EQ(x_wait(pid, 5000), 128 + sig) << readfile(dir + "/err");
    pid = -1;
    runresult next = pixdevrun(img, {"--until", "100"});
    EXPECT_EQ(next.status, 124) << next.err;
  }
}

// A script in a loop that calls nothing of the device's, in the window:
// Ctrl+Q and SIGTERM to pixdev end it with 143, and pixdev never has to
// kill the program.
TEST_F(Device, QuitEndsAScriptLoopingWithoutCalls) {
  if (access(bin("pixc").c_str(), X_OK) != 0) GTEST_SKIP() << "skipped until pixc is built";
  std::string img = dir + "/device.img", script = dir + "/loop.lua";
  ASSERT_TRUE(writefile(script, "g.print('looping\\n')\nwhile true do end\n"));
  for (const char *way : {"ctrl+q", "SIGTERM"}) {
    SCOPED_TRACE(way);
    pid = x_spawn({bin("pixdev"), "run", "--no-wait", script},
                  {NOLEAKCHECK, "PIXDEV_IMAGE=" + img, "HOME=" + dir}, dir + "/out", dir + "/err");
    ASSERT_TRUE(eventually(
        15000, [&] { return readfile(dir + "/out").find("looping") != std::string::npos; }))
        << readfile(dir + "/out") << readfile(dir + "/err");
    if (std::string(way) == "SIGTERM") {
      kill(pid, SIGTERM);
    } else {
      std::string win = x_window("pixdev", 10000);
      ASSERT_FALSE(win.empty()) << "no window: " << readfile(dir + "/err");
      xdo("windowfocus --sync " + win);
      xdo("key --window " + win + " ctrl+q");
    }
    EXPECT_EQ(x_wait(pid, 5000), 128 + SIGTERM) << readfile(dir + "/err");
    pid = -1;
    EXPECT_EQ(readfile(dir + "/err").find("killed"), std::string::npos) << readfile(dir + "/err");
  }
}

TEST_F(Device, TitleMenuInTheWindowAndItsScreenshot) {
  std::string img = dir + "/device.img";
  pid = x_spawn({bin("pixdev"), "run"},
                {NOLEAKCHECK, "PIXDEV_IMAGE=" + img, "HOME=" + dir,
                 "XDG_CONFIG_HOME=" + dir + "/cfg", "XDG_PICTURES_DIR=" + dir + "/pics"},
                dir + "/out", dir + "/err");
  std::string win = x_window("pixdev", 10000);
  ASSERT_FALSE(win.empty()) << readfile(dir + "/err");
  auto title = [&] { return x_title(win); };
  ASSERT_TRUE(eventually(
      10000, [&] { return readfile(dir + "/out").find("2->deja charge") != std::string::npos; }))
      << readfile(dir + "/out") << readfile(dir + "/err");
  xdo("windowfocus --sync " + win);
  xdo("keydown 1");
  sleepms(300);
  xdo("keyup 1");
  ASSERT_TRUE(eventually(15000, [&] { return title() == "pixdev: PIXVM running"; })) << title();
  // What the launcher and PIXVM print, passed on to pixdev's standard output.
  EXPECT_TRUE(eventually(5000, [&] {
    return readfile(dir + "/out")
               .rfind("1->charger dans la memoire\n2->deja charge\nexecution:le segment\n", 0) == 0;
  })) << readfile(dir + "/out");

  // The title menu as the window shows it, dot by dot against the planes,
  // once the screen planes have stopped changing (the menu is drawn over a
  // few passes; a picture taken between two would match neither).
  auto planes = [&] { return readfile(img).substr(LIN_SCREEN, 0x1000); };
  ASSERT_TRUE(eventually(15000, [&] {
    std::string a = planes();
    sleepms(400);
    return a == planes() &&
           matchgrey(readfile(img), [](int, int) { return 0; }) != "not in grey mode";
  }));
  std::string why = "never looked";
  bool ok = eventually(15000, [&] {
    xpicture pic = x_grab(win);
    if (pic.w < 128) return false;
    int s = std::min(pic.w / 128, pic.h / 64), x0 = (pic.w - 128 * s) / 2,
        y0 = (pic.h - 64 * s) / 2;
    why = matchgrey(readfile(img),
                    [&](int x, int y) { return pic.at(x0 + x * s + s / 2, y0 + y * s + s / 2); });
    return why.empty();
  });
  ASSERT_TRUE(ok) << why << "\n" << readfile(dir + "/err");

  xdo("key F12");
  std::string out;
  ASSERT_TRUE(eventually(5000, [&] {
    return (out = readfile(dir + "/err")).find("pixdev: screenshot ") != std::string::npos;
  }));
  size_t a = out.find("pixdev: screenshot ") + 19, e = out.find(" and ", a);
  std::string native = out.substr(a, e - a);
  int w, h, ch;
  std::vector<uint8_t> px;
  ASSERT_TRUE(png_read(native, &w, &h, &ch, &px)) << native;
  ASSERT_EQ(w, 128);
  ASSERT_EQ(h, 64);
  ASSERT_EQ(ch, 1);
  // Grey levels: light is high, so compare on a colour whose brightness grows with it.
  EXPECT_EQ(matchgrey(readfile(img),
                      [&](int x, int y) { return uint32_t(px[size_t(y) * 128 + x]) * 0x010101u; }),
            "");
}

// ---- the inspector ----------------------------------------------------------

// The inspector's page frames: 130 x 66 units round 128 x 64 dots, one
// unit thick, in the frame colour or, for a page the display shows, amber.
const uint32_t PAGEFRAME = 0x5C645C, SHOWNFRAME = 0xF0B030;

struct pageframe {
  int x, y, s;  // top-left pixel of the frame, pixels a unit
  bool shown;
};

// A corner of colour c in a picture: the top-left pixel of a horizontal
// run of w pixels of c whose left edge goes h pixels down.
struct corner {
  int x, y, w, h;
  uint32_t c;
};

// Every corner of one of colours, top to bottom, left to right.
std::vector<corner> corners(const xpicture &pic, std::vector<uint32_t> colours) {
  std::vector<corner> out;
  for (int y = 0; y < pic.h; y++)
    for (int x = 0; x < pic.w; x++) {
      uint32_t c = pic.at(x, y);
      if (std::find(colours.begin(), colours.end(), c) == colours.end() ||
          (x > 0 && pic.at(x - 1, y) == c) || (y > 0 && pic.at(x, y - 1) == c))
        continue;
      int w = 0, h = 0;
      while (x + w < pic.w && pic.at(x + w, y) == c) w++;
      while (y + h < pic.h && pic.at(x, y + h) == c) h++;
      out.push_back({x, y, w, h, c});
    }
  return out;
}

// Every page frame of a picture, top to bottom and left to right within
// a row: 130 s pixels across and 66 s down.
std::vector<pageframe> pageframes(const xpicture &pic) {
  std::vector<pageframe> f;
  for (const corner &k : corners(pic, {PAGEFRAME, SHOWNFRAME}))
    if (k.w % 130 == 0 && k.h == 66 * (k.w / 130))
      f.push_back({k.x, k.y, k.w / 130, k.c == SHOWNFRAME});
  return f;
}

// The sprite slots' frames: 34 x 34 units round 32 x 32 dots, left to right.
std::vector<pageframe> slotframes(const xpicture &pic, int s) {
  std::vector<pageframe> f;
  for (const corner &k : corners(pic, {PAGEFRAME}))
    if (k.w == 34 * s && k.h == 34 * s) f.push_back({k.x, k.y, s, false});
  std::sort(f.begin(), f.end(), [](const pageframe &a, const pageframe &b) { return a.x < b.x; });
  return f;
}

// The key matrix: squares of 7 x 7 units, 8 apart, grey for a key up and
// amber for one down. The positions down, as "ROW,COL " (the matrix's rows
// across from 0, its columns down from 1), or "no matrix".
const uint32_t KEYUP = 0x444C44;
std::string keysdown(const xpicture &pic, int s) {
  std::vector<std::pair<int, int>> up, down;
  for (const corner &k : corners(pic, {KEYUP, SHOWNFRAME}))
    if (k.w == 7 * s && k.h == 7 * s) (k.c == KEYUP ? up : down).push_back({k.x, k.y});
  if (up.size() + down.size() != 96) return "no matrix";
  int x0 = pic.w, y0 = pic.h;
  for (const auto &v : {up, down})
    for (const auto &p : v) x0 = std::min(x0, p.first), y0 = std::min(y0, p.second);
  std::sort(down.begin(), down.end());
  std::string out;
  for (const auto &p : down)
    out += std::to_string((p.first - x0) / (8 * s)) + "," +
           std::to_string((p.second - y0) / (8 * s) + 1) + " ";
  return out;
}

// Whether the dots inside frame p show page k's known picture: two shades,
// the darker exactly where the picture is dark. "" when they do.
std::string showsknown(const xpicture &pic, const pageframe &p, int k) {
  auto dot = [&](int x, int y) {
    return pic.at(p.x + p.s + x * p.s + p.s / 2, p.y + p.s + y * p.s + p.s / 2);
  };
  uint32_t dark = k % 2 ? dot(59, 29) : dot(0, 0), light = dot(120, 60);
  if (bright(dark) >= bright(light)) return "page " + std::to_string(k) + ": no dark dots";
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 128; x++)
      if (dot(x, y) != (knowndark(k, x, y) ? dark : light))
        return "page " + std::to_string(k) + " dot " + std::to_string(x) + "," + std::to_string(y);
  return "";
}

// F3 opens the inspector beside the device: the six pages as the image
// holds them, the screen planes the grey mode alternates marked, the
// sprite slots, the keys held; F3 again closes it, giving the window back
// its size.
TEST_F(Device, InspectorShowsThePagesAndMarksTheShownOnes) {
  if (access(bin("pixc").c_str(), X_OK) != 0) GTEST_SKIP() << "skipped until pixc is built";
  std::string img = dir + "/device.img", script = dir + "/known.lua";
  ASSERT_TRUE(writefile(script, KNOWN));
  pid = x_spawn({bin("pixdev"), "run", script}, {NOLEAKCHECK, "PIXDEV_IMAGE=" + img, "HOME=" + dir},
                dir + "/out", dir + "/err");
  std::string win = x_window("pixdev", 10000);
  ASSERT_FALSE(win.empty()) << readfile(dir + "/err");
  ASSERT_TRUE(eventually(15000, [&] { return knowndrawn(readfile(img)); }))
      << readfile(dir + "/err");
  // A window the display has room to widen: the device at scale 4.
  xdo("windowsize --sync " + win + " 512 256");
  xpicture before, pic;
  ASSERT_TRUE(eventually(10000,
                         [&] {
                           before = x_grab(win);
                           return before.w == 512 && before.h == 256 &&
                                  before.at(2, 2) == before.at(3, 3);
                         }))
      << before.w << "x" << before.h;
  sleepms(300);
  before = x_grab(win);
  EXPECT_TRUE(pageframes(before).empty());
  xdo("windowfocus --sync " + win);
  xdo("key F3");
  std::vector<pageframe> f;
  ASSERT_TRUE(eventually(10000,
                         [&] {
                           pic = x_grab(win);
                           // Grown, and drawn at the new size.
                           return (f = pageframes(pic)).size() == 6 && pic.w > before.w;
                         }))
      << f.size() << " page frames in " << pic.w << "x" << pic.h;
  // It grew beside the device, which kept its place and size.
  EXPECT_GT(pic.w, before.w);
  EXPECT_EQ(pic.h, before.h);
  for (int y = 0; y < before.h; y++)
    for (int x = 0; x < before.w; x++)
      ASSERT_EQ(pic.at(x, y), before.at(x, y)) << "the device moved at " << x << "," << y;
  for (int k = 0; k < 6; k++) {
    EXPECT_EQ(f[k].x, f[k % 2].x) << "page " << k << ": two across";
    EXPECT_EQ(f[k].shown, k == 0 || k == 2) << "page " << k;
    EXPECT_EQ(showsknown(pic, f[k], k), "");
  }
  EXPECT_LT(f[0].x, f[1].x);
  EXPECT_LT(f[1].y, f[2].y);
  // Slot 2 holds the crosshair, black (as a page's dark dots) where it is
  // set; the other slots are empty, nothing black in them.
  const int s = f[0].s;
  const uint32_t black = pic.at(f[0].x + s + s / 2, f[0].y + s + s / 2);
  std::vector<pageframe> slots;
  ASSERT_TRUE(eventually(5000,
                         [&] {
                           pic = x_grab(win);
                           slots = slotframes(pic, s);
                           return slots.size() == 5 && pic.at(slots[1].x + s + s + s / 2,
                                                              slots[1].y + s + s / 2) == black;
                         }))
      << slots.size() << " slot frames";
  for (int k = 0; k < 5; k++)
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++) {
        bool dark = pic.at(slots[k].x + s + x * s + s / 2, slots[k].y + s + y * s + s / 2) == black;
        ASSERT_EQ(dark, k == 1 && crossdark(x, y)) << "slot " << k + 1 << " dot " << x << "," << y;
      }
  // The keys down: none, then key 1 (row 2, column 1) and Left (9, 1) held.
  EXPECT_EQ(keysdown(pic, s), "");
  xdo("keydown 1 keydown Left");
  std::string keys;
  EXPECT_TRUE(eventually(5000, [&] { return (keys = keysdown(x_grab(win), s)) == "2,1 9,1 "; }))
      << keys;
  xdo("keyup 1 keyup Left");
  EXPECT_TRUE(eventually(5000, [&] { return (keys = keysdown(x_grab(win), s)) == ""; })) << keys;
  xdo("key F3");
  ASSERT_TRUE(eventually(10000,
                         [&] {
                           pic = x_grab(win);
                           return pic.w == before.w && pic.h == before.h && pageframes(pic).empty();
                         }))
      << pic.w << "x" << pic.h;
}

}  // namespace
