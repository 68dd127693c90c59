// termprompt_test.cpp: the terminal view's prompt band, driven through its
// own entry points with a prompt that records what it is handed: the line
// editor's keys, the keys' way while the prompt has them or not, and the
// transcript as the band lays it out and leaves it on standard output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "front/termprompt.h"
#include "tests/support/testsupport.h"

namespace {

struct fakeprompt {
  int active = 1;
  std::vector<std::string> lines;
  std::string out;  // the prompt's text not yet taken
  int interrupts = 0;
};
fakeprompt F;

int fp_active(void *) { return F.active; }
int fp_line(void *, const char *text) {
  F.lines.push_back(text);
  return 0;
}
void fp_interrupt(void *) { F.interrupts++; }
size_t fp_output(void *, char *buf, size_t n) {
  size_t k = F.out.size() < n ? F.out.size() : n;
  memcpy(buf, F.out.data(), k);
  F.out.erase(0, k);
  return k;
}
const frontprompt prompt = {nullptr, "(p) ", fp_active, fp_line, fp_interrupt, nullptr, fp_output};

uint32_t nopanel(void *, uint8_t lum[FRONT_W * FRONT_H]) {
  memset(lum, 255, FRONT_W * FRONT_H);
  return 0;
}
void nokey(void *, uint8_t, uint8_t, int) {}

class Band : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);  // no key map of the user's
    F = fakeprompt{};
    view.panel = nopanel;
    view.key = nokey;
    loop_init(&c, &view);
    tp_open(&prompt, 1);
    tp_frame(&c);
  }
  void TearDown() override { close(); }

  // Ends the band; what it left on standard output.
  std::string close() {
    if (closed) return "";
    closed = true;
    fflush(stdout);
    int saved = dup(1), fd = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    tp_close();
    dup2(saved, 1);
    ::close(saved);
    ::close(fd);
    return readfile(dir / "out");
  }

  // Bytes typed, and keys by name between braces: "ab{Left}c\r".
  void type(const std::string &keys) {
    for (size_t i = 0; i < keys.size(); i++) {
      size_t close = keys[i] == '{' ? keys.find('}', i) : std::string::npos;
      if (close != std::string::npos) {
        tp_key(&c, keys.substr(i + 1, close - i - 1).c_str(), 0);
        i = close;
      } else {
        tp_key(&c, nullptr, uint8_t(keys[i]));
      }
    }
  }

  // The band's rows for rows x cols.
  std::vector<std::string> band(int rows, int cols, int *crow = nullptr, int *ccol = nullptr) {
    static char text[1 << 16];
    int r, k;
    tp_band(&c, rows, cols, text, sizeof text, &r, &k);
    if (crow) *crow = r;
    if (ccol) *ccol = k;
    std::vector<std::string> out(1);
    for (const char *p = text; *p; p++) {
      if (*p == '\n')
        out.emplace_back();
      else
        out.back() += *p;
    }
    return out;
  }

  tempdir dir;
  frontview view{};
  frontloop c;
  bool closed = false;
};

struct editcase {
  const char *name, *keys, *line;
};

const editcase edits[] = {
    {"Typing", "print x\r", "print x"},
    {"Backspace", "prinx\x7ft x\r", "print x"},
    {"LeftAndInsert", "pint{Left}{Left}{Left}r{End} x\r", "print x"},
    {"HomeAndDelete", "xprint{Home}{Delete}\r", "print"},
    {"CtrlAAndCtrlE", "rint\x01p\x05 x\r", "print x"},
    {"CtrlUCutsBeforeTheCursor", "junk print\x01\x06\x06\x06\x06\x06\x15\x05\r", "print"},
    {"CtrlKCutsAfterIt",
     "print xyz{Left}{Left}{Left}\x0b"
     "x\r",
     "print x"},
    {"CtrlWCutsAWord", "print foo\x17x\r", "print x"},
    {"CtrlCDropsTheLine", "junk\x03print x\r", "print x"},
    {"UpBringsBackAnEarlierLine", "bt\rnext\r{Up}{Up}\r", "bt"},
    {"DownReturnsToTheLineTyped", "bt\rpri{Up}{Down}nt\r", "print"},
    {"CtrlPAndCtrlN", "bt\rnext\r\x10\x10\x0e\r", "next"},
    {"CtrlDOnAnEmptyLineQuits", "\x04", "quit"},
};

class Edits : public Band, public ::testing::WithParamInterface<editcase> {};

TEST_P(Edits, GiveTheLine) {
  type(GetParam().keys);
  ASSERT_FALSE(F.lines.empty());
  EXPECT_EQ(F.lines.back(), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Band, Edits, ::testing::ValuesIn(edits),
                         [](const auto &i) { return std::string(i.param.name); });

// While the script runs the keys are not the prompt's, but for Ctrl-C,
// its interrupt; the prompt's line then says where the keys go.
TEST_F(Band, WhileTheScriptRunsOnlyCtrlCIsThePrompts) {
  F.active = 0;
  tp_frame(&c);
  EXPECT_FALSE(tp_key(&c, nullptr, 'x'));
  EXPECT_FALSE(tp_key(&c, "Return", 0));
  EXPECT_TRUE(tp_key(&c, nullptr, 0x03));
  EXPECT_EQ(F.interrupts, 1);
  int crow;
  std::vector<std::string> rows = band(8, 80, &crow);
  EXPECT_EQ(rows.back().rfind("(the script runs", 0), 0u) << rows.back();
  EXPECT_EQ(crow, -1) << "no cursor";
  F.active = 1;
  tp_frame(&c);
  EXPECT_TRUE(tp_key(&c, nullptr, 'x'));
  EXPECT_FALSE(tp_key(&c, nullptr, 0x11)) << "Ctrl+Q quits at any time";
  EXPECT_FALSE(tp_key(&c, "F12", 0)) << "the front end's screenshot";
  EXPECT_TRUE(tp_key(&c, "F1", 0)) << "a device key goes nowhere while stopped";
  EXPECT_EQ(band(8, 80, &crow).back(), "(p) x");
  EXPECT_EQ(crow, 7);
}

// The band's rows: the status line, the transcript's newest rows wrapped
// to the width, the prompt's line last; outside text made harmless.
TEST_F(Band, TranscriptWrapsAndShowsNoEscapes) {
  F.out = "stopped at a.lua:3\n" + std::string(100, 'v') + "\n";
  tp_text("x\x1b[2Jy\tz\n", 8);
  tp_frame(&c);
  type("print 1\r");
  std::vector<std::string> rows = band(8, 40);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].rfind("pixdev: ", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1], "x?[2Jy  z");
  EXPECT_EQ(rows[2], "stopped at a.lua:3");
  EXPECT_EQ(rows[3], std::string(40, 'v'));
  EXPECT_EQ(rows[5], std::string(20, 'v'));
  EXPECT_EQ(rows[6], "(p) print 1");
  EXPECT_EQ(rows[7], "(p) ");
  // Three rows: no transcript row is lost to anything but the status line.
  rows = band(3, 40);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], "(p) print 1");
  // A line longer than the width scrolls sideways with the cursor.
  type(std::string(50, 'w'));
  int ccol;
  rows = band(3, 40, nullptr, &ccol);
  EXPECT_EQ(rows[2], std::string(39, 'w'));
  EXPECT_EQ(ccol, 39);
  std::string left = close();
  EXPECT_NE(
      left.find("x?[2Jy  z\nstopped at a.lua:3\n" + std::string(100, 'v') + "\n(p) print 1\n"),
      std::string::npos)
      << left;
}

}  // namespace
