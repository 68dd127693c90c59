// Whole runs of the game on the simulated device: the launcher chooses,
// PIXVM runs the chunk, pixdev reports each change of the screen planes.
// Every screen of the game must be one the rules give, in order: the
// frames are built by the model of the game and its renderer, and a tick
// may also catch a refresh halfway (some planes of the new frame copied).

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "device/image.h"
#include "tests/game/model.h"
#include "tests/support/testsupport.h"

namespace {

using Line = reportline;

// pixdev's status and output, the report's lines and the image left.
struct Result : runresult, devimage {
  std::vector<Line> lines;
  model::Planes planes(uint32_t lin) const {  // three planes 0x800 apart
    model::Planes p;
    for (int k = 0; k < 3; k++)
      std::memcpy(&p.b[size_t(1024 * k)], mem() + lin + 0x800u * uint32_t(k), 1024);
    return p;
  }
};

class Device : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.path.empty()); }

  // One headless run of the launcher with a key script on the test's image.
  Result run(const std::string &keys, const char *random = "1,2,3") {
    std::string image = dir / "device.img", rep = dir / "report";
    Result r;
    static_cast<runresult &>(r) = pixdevrun(
        image, {"--random", random, "--report", rep, "--timeout", "120", "launcher"}, keys);
    r.lines = reportlines(readfile(rep));
    static_cast<devimage &>(r) = readimage(image);
    return r;
  }
  tempdir dir;
};

// The screens a run may show, in order.
struct Expect {
  std::vector<model::Planes> screens;
  std::vector<int> frame;  // the play frame that first showed each screen (0: none)
  void add(const model::Planes &p, int f = 0) {
    if (screens.empty() || !(screens.back() == p)) {
      screens.push_back(p);
      frame.push_back(f);
    }
  }
};

model::Planes mix(const model::Planes &older, const model::Planes &newer, int copied) {
  model::Planes p = older;
  std::memcpy(p.b.data(), newer.b.data(), size_t(1024 * copied));
  return p;
}

// Matches the report lines [from, to) against the expected screens in
// order; returns the index of the screen the last line matched, or -1 and
// the first line that no screen explains.
int follow(const std::vector<Line> &lines, size_t from, size_t to, const Expect &e, size_t *bad) {
  size_t k = 0;
  for (size_t i = from; i < to; i++) {
    bool found = false;
    for (size_t j = k; j < e.screens.size() && j < k + 40 && !found; j++) {
      uint32_t c = lines[i].crc;
      found = c == model::crc(e.screens[j]) ||
              (j > 0 && (c == model::crc(mix(e.screens[j - 1], e.screens[j], 1)) ||
                         c == model::crc(mix(e.screens[j - 1], e.screens[j], 2))));
      if (found) k = j;
    }
    if (!found) {
      *bad = i;
      return -1;
    }
  }
  return int(k);
}

// The first line from `from` on that shows an end screen; its score in *score.
size_t endline(const std::vector<Line> &lines, size_t from, int *score) {
  for (size_t i = from; i < lines.size(); i++)
    for (int s = 0; s <= 100; s++)
      if (lines[i].crc == model::crc(model::endscreen(s))) {
        *score = s;
        return i;
      }
  return lines.size();
}

// Play up to the end screen: every line a game screen, the lines between
// the last frame and the end screen a refresh caught halfway.
int followplay(const std::vector<Line> &lines, size_t start, size_t end, const Expect &e,
               const model::Planes &final, size_t *bad) {
  size_t stop = end;
  while (stop > start) {
    uint32_t c = lines[stop - 1].crc;
    bool half = false;
    for (const auto &p : e.screens)
      half |= c == model::crc(mix(p, final, 1)) || c == model::crc(mix(p, final, 2));
    if (!half) break;
    stop--;
  }
  return follow(lines, start, stop, e, bad);
}

size_t firstof(const std::vector<Line> &lines, const model::Planes &p) {
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].crc == model::crc(p)) return i;
  return lines.size();
}

// Play frames from the model, each with the given keys, until frame n.
void playframes(Expect &e, model::Game &g, const model::Keys &k, int n, std::vector<int> *scores) {
  for (int f = 0; f < n; f++) {
    model::Planes p;
    g.pass(k, &p);
    e.add(p, f + 1);
    if (scores) scores->push_back(g.A);
  }
}

const char *INSTALL = "0 down 1\n300 up 1\n";

// Validate held from before the game starts: the title menu ends at its
// first key test (no refresh, no text ever shown) with level 20, and every
// frame shoots at the crosshair; then the quit key ends play.
TEST_F(Device, ValidateAtOnceThenPlayAndQuit) {
  Result r = run(std::string(INSTALL) + "3000 down validate\n15000 down quit\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_FALSE(r.lines.empty());

  model::Game g;
  g.randval = model::random(1, 2, 3, 6);
  g.dess();
  Expect e;
  e.add(model::greymode());
  std::vector<int> scores;
  model::Keys k;
  k.validate = true;
  playframes(e, g, k, 1500, &scores);

  size_t start = firstof(r.lines, model::greymode());
  ASSERT_LT(start, r.lines.size()) << "the grey-mode label never showed";
  EXPECT_EQ(r.lines[start].mode, "grey");
  // Play, then the end screen, seen once: the last line.
  int score = -1;
  size_t endi = endline(r.lines, start, &score);
  ASSERT_EQ(endi + 1, r.lines.size()) << "no end screen, or not last";
  size_t bad = 0;
  int last = followplay(r.lines, start, endi, e, model::endscreen(score), &bad);
  ASSERT_GE(last, 0) << "screen at " << r.lines[bad].ms << " ms is none of the game's";
  // A hit frame: the burst balloon alone on white.
  bool burst = false;
  for (size_t i = start; i < r.lines.size(); i++) {
    model::Planes p;
    blit(p, 60, 31, sprites::pop());
    burst |= r.lines[i].crc == model::crc(p);
  }
  EXPECT_TRUE(burst);

  // The score shown is the model's after a frame at or after the last one
  // seen (frames that changed nothing on the screen are not reported).
  const Line &end = r.lines.back();
  bool known = false;
  int lastframe = e.frame[size_t(last)];
  ASSERT_GT(lastframe, 100) << "too few frames seen";
  for (int f = lastframe; f <= int(scores.size()) && f < lastframe + 40; f++)
    known |= scores[size_t(f - 1)] == score;
  EXPECT_TRUE(known) << "end score " << score;

  // After the run: 232 x 20 ms after the end screen PIXVM has ended; grey
  // mode off cleared screen plane 0 only, the back buffer still holds the
  // end screen; the panel, the contrast and the vectors are as before.
  double waited = double(r.hw()->now) / 1e6 - double(end.ms);
  EXPECT_GE(waited, 4640 - 16);
  EXPECT_LE(waited, 4640 + 80);
  model::Planes endp = model::endscreen(score);
  EXPECT_TRUE(r.planes(LIN_SCREEN + 0x400) == endp);
  model::Planes screen = r.planes(LIN_SCREEN);
  model::Planes want = endp;
  std::memset(want.b.data(), 0, 1024);
  EXPECT_TRUE(screen == want);
  EXPECT_EQ(r.hw()->panelmode, PANEL_TEXT);
  EXPECT_EQ(settingsdiff(freshimage(), r), "");
}

// Digit 5 then 3 held together, both released, validate later: the title
// shows its background first, then the texts with digit 1, then 3; play
// runs at level 30 with the crosshair moving right and up every frame.
// A second run choosing "2" plays the installed copy the same way.
TEST_F(Device, LevelChoiceAndCrosshairThenInstalledCopy) {
  const std::string keys =
      "6500 down 5\n6500 down 3\n7000 up 5\n7000 up 3\n"
      "8000 down right\n8000 down up\n8000 down validate\n8060 up validate\n"
      "14000 down quit\n";
  model::Game g;
  g.randval = model::random(9, 9, 9, 6);
  g.level = 30;
  g.dess();
  Expect e;
  e.add(model::greymode());
  e.add(model::titleback());
  e.add(model::title(20));
  e.add(model::title(30));
  model::Keys k;
  k.right = k.up = true;
  playframes(e, g, k, 1000, nullptr);

  for (const char *choice : {"1", "2"}) {
    SCOPED_TRACE(std::string("launcher choice ") + choice);
    std::string script = std::string("0 down ") + choice + "\n300 up " + choice + "\n" + keys;
    Result r = run(script, "9,9,9");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    size_t start = firstof(r.lines, model::greymode());
    ASSERT_LT(start, r.lines.size());
    EXPECT_LT(firstof(r.lines, model::titleback()), firstof(r.lines, model::title(30)));
    EXPECT_LT(firstof(r.lines, model::title(30)), r.lines.size());
    int score = -1;
    size_t endi = endline(r.lines, start, &score);
    ASSERT_LT(endi, r.lines.size());
    size_t bad = 0;
    int last = followplay(r.lines, start, endi, e, model::endscreen(score), &bad);
    ASSERT_GE(last, 0) << "screen at " << r.lines[bad].ms << " ms is none of the game's";
    EXPECT_GT(last, 50);
  }
}

}  // namespace
