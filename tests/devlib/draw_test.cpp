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

// The blitter's paths: the one in use (vectors where the processor has
// them) and the portable one. Each test of the blitter runs its cases on
// both; the setting in use is put back afterwards.
struct blitpath {
  bool vectors;
  const char *name;
};
std::vector<blitpath> blitpaths() {
  static const bool native = spritevectors;
  return {{native, native ? "vectors" : "portable"}, {false, "portable"}};
}
struct usepath {
  explicit usepath(const blitpath &p) { spritevectors = p.vectors; }
  ~usepath() { spritevectors = blitpaths()[0].vectors; }
};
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
  void BlitspriteMatchesTheDotRulesOnce(const char *path);
  void BlitspriteChargesOnce(const char *path);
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
  for (const blitpath &path : blitpaths()) {
    usepath use(path);
    BlitspriteMatchesTheDotRulesOnce(path.name);
  }
}

void DevlibDraw::BlitspriteMatchesTheDotRulesOnce(const char *path) {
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
        << path << ", case " << i << " at " << x << "," << y << " size " << s.size();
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
  for (const blitpath &path : blitpaths()) {
    usepath use(path);
    BlitspriteChargesOnce(path.name);
  }
}

void DevlibDraw::BlitspriteChargesOnce(const char *path) {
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
        << path << ", case " << i << " at " << x << "," << y << " size " << s.size();
    if (touched && plat_hw()->ticks != ticks) crossed++;
  }
  EXPECT_GT(crossed, 20) << path;  // enough sprites met a tick on the way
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
  for (const blitpath &path : blitpaths())
    for (const auto &c : cases) {
      usepath use(path);
      scramble();
      std::vector<uint8_t> start = snapshot();
      refdraw(c.x, c.y, c.s);
      std::vector<uint8_t> want = snapshot();
      restore(start);
      blitsprite(int16_t(c.x), uint8_t(c.y), c.s.data(), c.s.size());
      EXPECT_TRUE(snapshot() == want) << path.name << ": " << c.what;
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
  for (const blitpath &path : blitpaths())
    for (const auto &c : cases) {
      usepath use(path);
      std::memset(planes(), 0, 0x1400);
      reftext(c.x, c.y, c.text);
      std::vector<uint8_t> want = snapshot();
      std::memset(planes(), 0, 0x1400);
      drawtext(int16_t(c.x), uint8_t(c.y), c.text);
      EXPECT_TRUE(snapshot() == want) << path.name << ": " << c.text << " at " << c.x << "," << c.y;
    }
}

// ---- a tick at each access ---------------------------------------------------

// What a tick's handler saw of the back planes, and how many ticks came.
std::vector<uint8_t> seen;
int tickcount = 0;
void lookonce() {
  if (tickcount++) return;                  // what the first saw is kept
  const uint8_t *m = plat_mem() + 0x1A600;  // no cost: the handler makes no access
  seen.assign(m, m + 0x1400);
}

// One write of the blitter: the byte at `at` of the planes' view (plane k
// at 0x800 k) gets v.
struct planewrite {
  uint32_t at;
  uint8_t v;
};

// The writes of the blitter for dots, in order, from the planes as they
// are: for each strip and row, the row bytes left to right that hold one
// of its dots, and for each byte planes 0, 1 and 2. Each write follows a
// read of the same byte.
std::vector<planewrite> writesof(const std::vector<refdot> &dots) {
  std::vector<uint8_t> model(planes(), planes() + 0x1400);
  std::vector<planewrite> out;
  for (size_t i = 0; i < dots.size();) {
    size_t j = i;  // dots[i .. j) share strip, row and row byte
    while (j < dots.size() && dots[j].strip == dots[i].strip && dots[j].y == dots[i].y &&
           dots[j].x / 8 == dots[i].x / 8)
      j++;
    for (int k = 0; k < 3; k++) {
      uint32_t at = uint32_t(0x800 * k + rowidx(dots[i].x, dots[i].y));
      for (size_t d = i; d < j; d++) {
        uint8_t m = rowmask(dots[d].x);
        model[at] = dots[d].planes[k] ? uint8_t(model[at] | m) : uint8_t(model[at] & ~m);
      }
      out.push_back({at, model[at]});
    }
    i = j;
  }
  return out;
}

struct tickcase {
  const char *what;
  int x, y;
  std::vector<uint8_t> s;  // a sprite string, or empty for the text
  const char *text;
};

// A sprite of h rows of one strip of width w, every row with dots in
// every column group, no two rows alike.
std::vector<uint8_t> striprows(uint8_t w, int h) {
  std::vector<uint8_t> s = {0, 0, uint8_t(h), w};
  size_t rowlen = (w >= 9 && w <= 127) ? 6 : 3;
  for (int r = 0; r < h; r++)
    for (size_t b = 0; b < rowlen; b++) s.push_back(uint8_t(0x91 + 37 * r + 11 * int(b)));
  s.push_back(0);
  return s;
}

// Wherever the next due point falls within a drawing, the tick comes at
// that access and its handler sees exactly the writes made before it, and
// the drawing ends as it would without a tick, on the same clock: the
// groups of rows and the glyphs charged at once go row by row, and access
// by access within the row that holds the due point.
TEST_F(DevlibDraw, ATickAtAnyAccessSeesTheWritesBeforeIt) {
  std::vector<uint8_t> twostrips = striprows(16, 9);
  std::vector<uint8_t> second = striprows(16, 9);
  twostrips.pop_back();  // a second wide strip, then a narrow one
  twostrips.insert(twostrips.end(), second.begin() + 3, second.end() - 1);
  twostrips.push_back(5);
  for (int r = 0; r < 9; r++) twostrips.insert(twostrips.end(), {0xF0, uint8_t(r * 17), 0x0F});
  const tickcase cases[] = {
      {"16 wide rows", 60, 20, striprows(16, 16), nullptr},
      {"16 wide rows, 5 above the top", 37, 251, striprows(16, 16), nullptr},
      {"16 wide rows, 7 below the bottom", 20, 55, striprows(16, 16), nullptr},
      {"5 wide rows at the left edge", -7, 10, striprows(16, 5), nullptr},
      {"11 narrow rows", 93, 30, striprows(3, 11), nullptr},
      {"three strips to the right edge", 93, 40, twostrips, nullptr},
      {"text", 100, 15, {}, "47:Z"},
      {"text to the right edge", 118, 50, {}, "1WX"},
  };
  uint8_t vec = plat_hw()->variant == 'A' ? 0x02 : 0x53;
  farptr saved = getvect(vec);
  setvect(vec, isr(lookonce));
  enable();
  for (const blitpath &path : blitpaths())
    for (const tickcase &c : cases) {
      usepath use(path);
      // The strings drawn, each with its place: the sprite, or one glyph a character.
      std::vector<std::vector<uint8_t>> strings;
      std::vector<int> xs;
      if (c.text) {
        for (int i = 0; c.text[i]; i++) {
          strings.push_back({glyph[c.text[i] - '0'], glyph[c.text[i] - '0'] + GLYPHLEN});
          xs.push_back(c.x + 5 * i);
        }
      } else {
        strings.push_back(c.s);
        xs.push_back(c.x);
      }
      scramble();
      std::vector<uint8_t> start = snapshot();
      std::vector<uint8_t> startplanes(planes(), planes() + 0x1400);
      std::vector<planewrite> writes;
      for (size_t i = 0; i < strings.size(); i++) {  // the model drawn as it goes
        std::vector<planewrite> w =
            writesof(refdots(xs[i], c.y, strings[i].data(), strings[i].size()));
        for (const planewrite &pw : w) planes()[pw.at] = pw.v;
        writes.insert(writes.end(), w.begin(), w.end());
      }
      std::vector<uint8_t> want = snapshot();
      ASSERT_GT(writes.size(), 12u) << c.what;  // the case draws a fair part of its rows
      size_t accesses = 2 * writes.size();
      for (size_t j = 0; j <= accesses; j++) {
        restore(start);
        plat_hw()->nexttick = pixplat::now + COST_ACCESS * (j + 1);
        pixplat::slow();  // the tick falls due in access j (none when j is the last)
        tickcount = 0;
        uint64_t before = pixplat::now;
        if (c.text)
          drawtext(int16_t(c.x), uint8_t(c.y), c.text);
        else
          blitsprite(int16_t(c.x), uint8_t(c.y), c.s.data(), c.s.size());
        int ticks = tickcount;  // before snapshot, whose cost runs on to later ticks
        std::string at = std::string(path.name) + ", " + c.what + ", tick at access " +
                         std::to_string(j) + " of " + std::to_string(accesses);
        ASSERT_EQ(pixplat::now - before, COST_ACCESS * accesses) << at;
        ASSERT_TRUE(snapshot() == want) << at;
        ASSERT_EQ(ticks, j < accesses ? 1 : 0) << at;
        if (j == accesses) continue;
        std::vector<uint8_t> then = startplanes;
        for (size_t w = 0; w < j / 2; w++) then[writes[w].at] = writes[w].v;
        ASSERT_TRUE(seen == then) << at;
      }
    }
  setvect(vec, saved);
}

}  // namespace
