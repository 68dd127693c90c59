// draw_test.cpp: the drawing core against the dot-by-dot picture rules, in
// process on a scratch device image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "devlib/display.h"
#include "devlib/pixel.h"
#include "devlib/sprite.h"
#include "platform/dos.h"
#include "platform/plat.h"
#include "tests/devlib/refblit.h"
#include "tests/support/testsupport.h"

namespace {

constexpr uint32_t DISPLIN = 0x1A200;
constexpr uint32_t GUARD = 256;  // bytes checked on each side of display memory

uint8_t *planes() { return refplanes(); }
int rowidx(int x, int y) { return 1023 - 16 * y - x / 8; }
uint8_t rowmask(int x) { return uint8_t(0x80 >> (x % 8)); }
int backbit(int plane, int x, int y) { return refbit(plane, x, y); }
void setback(int plane, int x, int y, int v) { refset(plane, x, y, v); }
void refdraw(int x, int y, const std::vector<uint8_t> &s) { refblit(x, y, s.data(), s.size()); }

// ---- fixtures ---------------------------------------------------------------

class DevlibDraw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { scratchimage(); }
  std::mt19937 rng{12345};

  // Random bytes over display memory and the guards around it.
  void scramble() {
    uint8_t *m = farmem(DISPLIN - GUARD, DISPSIZE + 2 * GUARD);
    for (uint32_t i = 0; i < DISPSIZE + 2 * GUARD; i++) m[i] = uint8_t(rng());
  }
  static std::vector<uint8_t> snapshot() {
    uint8_t *m = farmem(DISPLIN - GUARD, DISPSIZE + 2 * GUARD);
    return {m, m + DISPSIZE + 2 * GUARD};
  }
  static void restore(const std::vector<uint8_t> &v) {
    std::memcpy(farmem(DISPLIN - GUARD, DISPSIZE + 2 * GUARD), v.data(), v.size());
  }
};

// Colour bits as tabled: planes 0/1/2 at even parity, then at odd parity.
struct colourcase {
  uint8_t colour;
  const char *even, *odd;
};
constexpr colourcase colours[] = {
    {0, "000", "000"}, {1, "001", "100"}, {2, "010", "101"}, {3, "011", "110"}, {4, "111", "111"},
};

TEST_F(DevlibDraw, PutpixelSetsEachPlaneByColourAndParity) {
  struct dot {
    int x, y;
  };
  const dot dots[] = {{0, 0}, {1, 0}, {127, 63}, {126, 63}, {8, 1}, {13, 40}};
  for (const auto &cc : colours) {
    for (const auto &d : dots) {
      for (int bg = 0; bg < 2; bg++) {
        scramble();
        for (int k = 0; k < 3; k++) setback(k, d.x, d.y, bg);
        std::vector<uint8_t> before = snapshot();
        putpixel(uint16_t(d.x), uint16_t(d.y), cc.colour);
        const char *want = (d.x + d.y) % 2 ? cc.odd : cc.even;
        for (int k = 0; k < 3; k++)
          EXPECT_EQ(backbit(k, d.x, d.y), want[k] - '0')
              << "colour " << int(cc.colour) << " plane " << k << " at " << d.x << "," << d.y;
        // Nothing but the dot changes.
        for (int k = 0; k < 3; k++) setback(k, d.x, d.y, bg);
        EXPECT_TRUE(snapshot() == before) << "colour " << int(cc.colour);
      }
    }
  }
}

TEST_F(DevlibDraw, PutpixelColourFiveInvertsAndAboveFiveDrawsNothing) {
  scramble();
  std::vector<uint8_t> before = snapshot();
  putpixel(37, 22, 5);
  for (int k = 0; k < 3; k++) {
    uint8_t &b = planes()[0x800 * k + rowidx(37, 22)];
    b = uint8_t(b ^ rowmask(37));
  }
  EXPECT_TRUE(snapshot() == before);
  for (int c : {6, 7, 200, 255}) putpixel(37, 22, uint8_t(c));
  EXPECT_TRUE(snapshot() == before);
}

TEST_F(DevlibDraw, FillbackEqualsPutpixelOnEveryDot) {
  for (int c = 0; c <= 7; c++) {
    scramble();
    std::vector<uint8_t> start = snapshot();
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 128; x++) putpixel(uint16_t(x), uint16_t(y), uint8_t(c));
    std::vector<uint8_t> want = snapshot();
    restore(start);
    fillback(uint8_t(c));
    EXPECT_TRUE(snapshot() == want) << "colour " << c;
  }
}

TEST_F(DevlibDraw, SetdotAndGetdotUseTheColumnLayout) {
  scramble();
  uint8_t *page = farmem(DISPLIN + 0x400 * 2, 1024);  // display page 2
  std::memset(page, 0, 1024);
  setdot(10, 5, 2, 1);
  int j = 64 * (15 - 10 / 8) + 63 - 5;
  EXPECT_EQ(page[j], 0x20);
  EXPECT_EQ(getdot(10, 5, 2), 1);
  EXPECT_EQ(getdot(11, 5, 2), 0);
  setdot(10, 5, 2, 0);
  EXPECT_EQ(page[j], 0);
  // A value other than 0 and 1 is rotated into the dot's place: 3 at x = 8
  // sets dots 8 and 15 of the byte.
  setdot(8, 5, 2, 3);
  EXPECT_EQ(page[j], 0x81);
  struct offscreen {
    int x, y;
  };
  for (auto o : {offscreen{-1, 0}, offscreen{128, 0}, offscreen{0, -1}, offscreen{0, 64}})
    EXPECT_EQ(getdot(int16_t(o.x), int16_t(o.y), 2), -2);
}

// Random sprite strings: strips of every kind, anchors, heights past the
// screen, strings cut short; positions across and beyond every edge.
std::vector<uint8_t> randomsprite(std::mt19937 &rng) {
  auto pick = [&](int lo, int hi) { return int(rng() % unsigned(hi - lo + 1)) + lo; };
  std::vector<uint8_t> s;
  s.push_back(uint8_t(pick(0, 3) ? pick(-8, 8) : pick(-128, 127)));
  s.push_back(uint8_t(pick(0, 3) ? pick(-8, 8) : pick(0, 255)));
  int h = pick(0, 4) ? pick(0, 20) : pick(0, 255);
  s.push_back(uint8_t(h));
  int strips = pick(1, 5);
  for (int i = 0; i < strips; i++) {
    int kind = pick(0, 2);
    uint8_t w =
        kind == 0 ? uint8_t(pick(9, 127)) : uint8_t(pick(0, 1) ? pick(1, 8) : pick(128, 255));
    s.push_back(w);
    size_t rowlen = (w >= 9 && w <= 127) ? 6 : 3;
    for (size_t b = 0; b < rowlen * size_t(h); b++) s.push_back(pick(0, 3) ? uint8_t(rng()) : 0);
  }
  if (pick(0, 1)) s.push_back(0);
  if (pick(0, 5) == 0) s.resize(size_t(pick(0, int(s.size()))));
  return s;
}

TEST_F(DevlibDraw, BlitspriteMatchesTheDotRules) {
  for (int i = 0; i < 4000; i++) {
    std::vector<uint8_t> s = randomsprite(rng);
    int x = int(rng() % 360) - 60;
    int y = int(rng() % 256);
    scramble();
    std::vector<uint8_t> start = snapshot();
    refdraw(x, y, s);
    std::vector<uint8_t> want = snapshot();
    restore(start);
    // The blitter gets exactly the string's bytes, in a buffer of its size.
    std::vector<uint8_t> exact(s);
    blitsprite(int16_t(x), uint8_t(y), exact.data(), exact.size());
    ASSERT_TRUE(snapshot() == want)
        << "case " << i << " at " << x << "," << y << " size " << s.size();
  }
}

// The first strip of sprite s alone (a header, a width byte and the rows
// that follow it, as many as s holds).
std::vector<uint8_t> firststrip(const std::vector<uint8_t> &s) {
  if (s.size() <= 4) return s;
  size_t rowlen = (s[3] >= 9 && s[3] <= 127) ? 6 : 3;
  return {s.begin(), s.begin() + long(std::min(s.size(), 4 + rowlen * s[2]))};
}

// Within a strip the blitter reads and writes, in each of the three planes,
// every row byte that gets an opaque dot, and nothing else: six accesses a
// byte on the device clock, whether a tick falls within the strip or not.
// The touched bytes come from the dot rules alone: drawn on a background and
// on its inverse, a byte keeps a dot of either picture only where the strip
// is transparent, so it was touched where plane 0 of the two pictures is not
// each other's inverse.
TEST_F(DevlibDraw, BlitspriteChargesSixAccessesForEachTouchedRowByte) {
  enable();  // ticks come at their due points, and cost nothing themselves
  int crossed = 0;
  for (int i = 0; i < 3000; i++) {
    std::vector<uint8_t> s = firststrip(randomsprite(rng));
    int x = int(rng() % 360) - 60;
    int y = int(rng() % 256);
    scramble();
    std::vector<uint8_t> start = snapshot();
    refdraw(x, y, s);
    std::vector<uint8_t> a(planes(), planes() + 1024);
    uint8_t *p = planes();
    for (int k = 0; k < 1024; k++) p[k] = uint8_t(start[GUARD + 0x400 + k] ^ 0xFF);
    refdraw(x, y, s);
    int touched = 0;
    for (int k = 0; k < 1024; k++) touched += (a[k] ^ p[k]) != 0xFF;
    restore(start);
    uint32_t ticks = plat_hw()->ticks;
    uint64_t before = pixplat::now;
    blitsprite(int16_t(x), uint8_t(y), s.data(), s.size());
    ASSERT_EQ(pixplat::now - before, uint64_t(6) * COST_ACCESS * uint64_t(touched))
        << "case " << i << " at " << x << "," << y << " size " << s.size();
    if (touched && plat_hw()->ticks != ticks) crossed++;
  }
  EXPECT_GT(crossed, 20);  // enough sprites met a tick on the way
}

struct blitcase {
  const char *what;
  int x, y;
  std::vector<uint8_t> s;
};

TEST_F(DevlibDraw, BlitspriteEdgeCases) {
  std::vector<uint8_t> wide2 = {0, 0, 1, 16, 0xFF, 0xFF, 0, 0, 0, 0, 16, 0xFF, 0xFF, 0, 0, 0, 0, 0};
  const blitcase cases[] = {
      {"crosshair", 0, 0, {0, 0, 3, 3, 0x40, 0x40, 0, 0xE0, 0xE0, 0, 0x40, 0x40, 0, 0}},
      {"anchor clips the left columns", 2, 0, {4, 0, 1, 1, 0xFF, 0, 0}},
      {"row above the top", 10, 255, {0, 0, 2, 1, 0xFF, 0, 0, 0xFF, 0, 0}},
      {"wide strip at 120", 120, 5, wide2},
      {"wide strip wholly left, next one shown", -16, 5, wide2},
      {"width 200 is narrow and ends",
       0,
       0,
       {0, 0, 1, 200, 0xFF, 0, 0, 16, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"cut short", 0, 0, {0, 0, 4, 1, 0xFF, 0, 0, 0xF0, 0, 0, 0x0F}},
      {"header only", 0, 0, {0, 0, 4}},
      {"height 0", 0, 0, {0, 0, 0, 1, 0}},
  };
  for (const auto &c : cases) {
    scramble();
    std::vector<uint8_t> start = snapshot();
    refdraw(c.x, c.y, c.s);
    std::vector<uint8_t> want = snapshot();
    restore(start);
    blitsprite(int16_t(c.x), uint8_t(c.y), c.s.data(), c.s.size());
    EXPECT_TRUE(snapshot() == want) << c.what;
  }
}

TEST_F(DevlibDraw, CrosshairDarkensItsFiveDots) {
  std::memset(planes(), 0, 0x1400);
  const uint8_t cross[] = {0, 0, 3, 3, 0x40, 0x40, 0, 0xE0, 0xE0, 0, 0x40, 0x40, 0, 0};
  blitsprite(0, 0, cross, sizeof cross);
  const int want[3][3] = {{0, 1, 0}, {1, 1, 1}, {0, 1, 0}};
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 3; x++)
      for (int k = 0; k < 3; k++)
        EXPECT_EQ(backbit(k, x, y), want[y][x]) << x << "," << y << " plane " << k;
}

struct textcase {
  int x, y;
  const char *text;
};

// Text against the glyph rows as tabled: every glyph, lowercase, gaps for
// characters without a glyph, clipping at the right edge and above the top.
TEST_F(DevlibDraw, DrawtextMatchesTheGlyphRows) {
  const textcase cases[] = {
      {0, 0, "0123456789:;<=>?@"},
      {0, 10, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {3, 20, "abc xyz.-+[]^_`{"},
      {0, 30, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},  // the 26th starts at 125
      {10, 62, "12.5"},
      {40, 254, "HI"},
      {-7, 40, "WXYZ"},
  };
  for (const auto &c : cases) {
    std::memset(planes(), 0, 0x1400);
    reftext(c.x, c.y, c.text);
    std::vector<uint8_t> want = snapshot();
    std::memset(planes(), 0, 0x1400);
    drawtext(int16_t(c.x), uint8_t(c.y), c.text);
    EXPECT_TRUE(snapshot() == want) << c.text << " at " << c.x << "," << c.y;
  }
}

}  // namespace
