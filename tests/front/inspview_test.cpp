// The inspector's content: sprite strings drawn by shade from the strip
// table (narrow strips: planes NOT b2 / b0, wide: NOT w0 / w1; darkness
// is planes 0 + 1), pages read in both layouts, the shown pages.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "front/inspview.h"

namespace {

struct spritecase {
  const char *name;
  std::vector<uint8_t> bytes;
  int width, height;  // what insp_sprite gives back
  // The first row of dots as shades, one character each: '.' clear, 'w'
  // white, 'g' half grey, 'b' black; and the second row.
  const char *row0, *row1;
};

// Each opaque code of the strip table once, for both kinds of strip.
const spritecase sprites[] = {
    // 8 columns, codes (b0, b1, b2) of columns 0..6: 100 010 001 110 101 011 111.
    {"narrow strip, every code",
     {0, 0, 1, 1, 0x80 | 0x10 | 0x08 | 0x02, 0x40 | 0x10 | 0x04 | 0x02, 0x20 | 0x08 | 0x04 | 0x02},
     8,
     1,
     "bgwbgwg.",
     ""},
    // Wide: w0, w1, w2 as little-endian words, column 0 in bit 15; the
    // same codes in columns 0..6 and again in 8..14, across both bytes.
    {"wide strip, every code",
     {0, 0, 1, 9, 0x9A, 0x9A, 0x56, 0x56, 0x2E, 0x2E, 0},
     16,
     1,
     "wbggwbg.wbggwbg.",
     ""},
    {"a wide strip and then a narrow one",
     {0, 0, 1, 16, 0, 0x80, 0, 0, 0, 0, 200, 0, 0, 0x80, 0},
     24,
     1,
     "w...............w.......",
     ""},
    {"a narrow strip ends the sprite",
     {0, 0, 1, 5, 0x80, 0, 0, 9, 0xFF, 0xFF},
     8,
     1,
     "b.......",
     ""},
    {"the anchor is not applied",
     {4, 7, 2, 1, 0x80, 0x80, 0, 0, 0, 0x01},
     8,
     2,
     "b.......",
     ".......w"},
    {"a string cut inside its second row keeps the first",
     {0, 0, 2, 1, 0xC0, 0xC0, 0, 0xFF},
     8,
     2,
     "bb......",
     "........"},
    {"height 0 draws nothing", {0, 0, 0, 1, 0}, 8, 0, "........", "........"},
    {"a width byte of 0 ends it at once", {0, 0, 3, 0, 0xFF, 0xFF, 0xFF}, 0, 3, "........", ""},
    {"too short for a header", {0, 0}, 0, 0, "........", ""},
};

class Sprite : public ::testing::TestWithParam<spritecase> {};

TEST_P(Sprite, DotsByShade) {
  const spritecase &k = GetParam();
  const int W = 32, H = 4;
  uint8_t out[W * H];
  memset(out, 0xAA, sizeof out);
  int h = -1;
  int w = insp_sprite(k.bytes.data(), uint32_t(k.bytes.size()), out, W, H, &h);
  EXPECT_EQ(w, k.width);
  EXPECT_EQ(h, k.height);
  const char shade[] = ".wgb";
  for (int r = 0; r < 2; r++) {
    const char *want = r ? k.row1 : k.row0;
    std::string got;
    for (int x = 0; x < int(strlen(want)); x++) got += shade[out[r * W + x] & 3];
    EXPECT_EQ(got, want) << "row " << r;
  }
  for (int x = 24; x < W; x++) EXPECT_EQ(out[x], SPR_CLEAR) << "cleared at " << x;
}

INSTANTIATE_TEST_SUITE_P(Inspector, Sprite, ::testing::ValuesIn(sprites),
                         [](const ::testing::TestParamInfo<spritecase> &i) {
                           std::string n;
                           for (const char *p = i.param.name; *p; p++)
                             n += isalnum(uint8_t(*p)) ? *p : '_';
                           return n;
                         });

// A sprite wider and taller than the picture is cut at its edges.
TEST(Inspector, SpriteCutToThePicture) {
  std::vector<uint8_t> s = {0, 0, 3};
  for (int strip = 0; strip < 3; strip++) {
    s.push_back(9);
    for (int r = 0; r < 3; r++) s.insert(s.end(), {0xFF, 0xFF, 0, 0, 0, 0});  // white
  }
  s.push_back(0);
  uint8_t out[20 * 2];
  int h;
  EXPECT_EQ(insp_sprite(s.data(), uint32_t(s.size()), out, 20, 2, &h), 48);
  EXPECT_EQ(h, 3);
  for (uint8_t d : out) EXPECT_EQ(d, SPR_WHITE);
}

// Dot (x, y) set alone in a page, in each layout, reads back at (x, y).
TEST(Inspector, PageDotsInEitherLayout) {
  const int dots[][2] = {{0, 0}, {127, 0}, {0, 63}, {127, 63}, {9, 17}, {64, 32}};
  for (bool grey : {false, true})
    for (const auto &d : dots) {
      uint8_t page[INSPECT_PAGESIZE] = {};
      const int x = d[0], y = d[1];
      const int i = grey ? 1023 - 16 * y - x / 8 : 64 * (15 - x / 8) + 63 - y;
      page[i] = uint8_t(0x80 >> (x % 8));
      uint8_t out[PANEL_W * PANEL_H];
      insp_pagedots(page, grey, out);
      int set = 0;
      for (uint8_t o : out) set += o;
      EXPECT_EQ(set, 1) << (grey ? "row" : "column") << " layout " << x << "," << y;
      EXPECT_EQ(out[y * PANEL_W + x], 1)
          << (grey ? "row" : "column") << " layout " << x << "," << y;
    }
}

// The pages marked shown: the one at the start; in grey mode both screen
// planes the panel flips between.
TEST(Inspector, ShownPages) {
  struct {
    bool grey;
    int8_t startpage;
    const char *shown;  // pages 0..5
  } cases[] = {{false, 0, "100000"}, {false, 3, "000100"}, {true, 0, "101000"},
               {true, 2, "101000"},  {true, 4, "000010"},  {false, -1, "000000"}};
  for (const auto &k : cases) {
    inspectrec r{};
    r.grey = k.grey;
    r.startpage = k.startpage;
    std::string got;
    for (int p = 0; p < INSPECT_PAGES; p++) got += insp_shown(&r, p) ? '1' : '0';
    EXPECT_EQ(got, k.shown) << "grey " << k.grey << " start page " << int(k.startpage);
  }
}

}  // namespace
