// pixc sprite: a picture through pixc sprite and g.sprite on the device gives
// back its shades and transparency in the display memory's planes; the
// sprite string drawn back by --png is the same picture; what cannot be a
// sprite is refused.
#include "hostio/png.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <png.h>

namespace {

enum shade { CLEAR, WHITE, GREY, BLACK };

struct spritecase {
  const char *name;
  int w, h;
  bool grey;  // drawn in grey mode
};

void PrintTo(const spritecase &c, std::ostream *os) { *os << c.name; }

// Every shade at every column of a strip over the rows: (x + 2y) mod 4, a
// transparent dot carrying a grey of its own that must not show.
shade shadeat(int x, int y) { return shade((x + 2 * y) % 4); }

std::string picture(const tempdir &d, const spritecase &c) {
  std::vector<uint8_t> px;
  for (int y = 0; y < c.h; y++)
    for (int x = 0; x < c.w; x++) {
      static const uint8_t lum[] = {90, 230, 128, 20};
      px.push_back(lum[shadeat(x, y)]);
      px.push_back(shadeat(x, y) == CLEAR ? 60 : 200);
    }
  std::string path = d / "in.png";
  EXPECT_EQ(png_write(path.c_str(), px.data(), c.w, c.h, PNG_GREYALPHA), 0);
  return path;
}

// A PNG as grey and alpha, 2 bytes a dot.
bool readga(const std::string &path, int *w, int *h, std::vector<uint8_t> *px) {
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_GA;
  px->resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px->data(), 0, nullptr)) return false;
  *w = int(img.width);
  *h = int(img.height);
  return true;
}

class SpriteRoundTrip : public ::testing::TestWithParam<spritecase> {};

TEST_P(SpriteRoundTrip, TheDevicesPlanesGiveThePictureBack) {
  const spritecase &c = GetParam();
  tempdir d;
  runresult s = runprog({bin("pixc"), "sprite", "--name", "s", "-o", d / "s.lua", picture(d, c)});
  ASSERT_EQ(s.status, 0) << s.err;
  std::string lua = readfile(d / "s.lua");
  ASSERT_EQ(lua.rfind("local s = \"", 0), 0u) << lua;
  // Colour 1 behind it: planes 0/0/1 and 1/0/0, neither of which a shade
  // of the table gives, so a transparent dot shows as the background.
  luarun r = runlua(lua + (c.grey ? "g.setcolor(0) " : "g.refresh() ") +
                    "g.fill(1) g.sprite(3, 5, s) g.refresh() g.wait(5)");
  ASSERT_EQ(r.status, 0) << r.err;
  int strips = c.w <= 8 ? 1 : (c.w + 15) / 16, cols = c.w <= 8 ? 8 : 16 * strips;
  std::string wrong;
  for (int y = -1; y <= c.h; y++)
    for (int x = -1; x <= cols; x++) {
      int sx = 3 + x, sy = 5 + y, odd = (sx + sy) & 1;
      bool in = x >= 0 && x < c.w && y >= 0 && y < c.h;
      shade want = in ? shadeat(x, y) : CLEAR;
      int p0 = r.backdot(0, sx, sy), p1 = r.backdot(1, sx, sy), p2 = r.backdot(2, sx, sy);
      static const int planes[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 1}};
      bool ok = want == CLEAR
                    ? p0 == odd && p1 == 0 && p2 == !odd
                    : p0 == planes[want][0] && p1 == planes[want][1] && p2 == planes[want][2];
      if (!ok)
        wrong += "(" + std::to_string(x) + "," + std::to_string(y) + ") planes " +
                 std::to_string(p0) + std::to_string(p1) + std::to_string(p2) + "\n";
    }
  EXPECT_EQ(wrong, "");

  // Drawn back: the strips' width (a narrow strip its own, wide ones 16
  // columns each), white 255, half grey 128, black 0, transparent alpha 0;
  // and that picture gives the same sprite string again.
  runresult b =
      runprog({bin("pixc"), "sprite", "--png", d / "s.lua", "-x", "2", "-o", d / "b.png"});
  ASSERT_EQ(b.status, 0) << b.err;
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  ASSERT_TRUE(readga(d / "b.png", &w, &h, &px));
  ASSERT_EQ(w, 2 * (c.w <= 8 ? c.w : cols));
  ASSERT_EQ(h, 2 * c.h);
  int bad = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      shade want = x / 2 < c.w ? shadeat(x / 2, y / 2) : CLEAR;
      static const uint8_t lum[] = {0, 255, 128, 0};
      const uint8_t *p = &px[(size_t(y) * size_t(w) + size_t(x)) * 2];
      bad += want == CLEAR ? p[1] != 0 : p[1] != 255 || p[0] != lum[want];
    }
  EXPECT_EQ(bad, 0);
  runprog({bin("pixc"), "sprite", "--png", d / "s.lua", "-o", d / "b1.png"});
  runresult again = runprog({bin("pixc"), "sprite", "--name", "s", d / "b1.png"});
  EXPECT_EQ(again.out, lua) << again.err;
}

const spritecase cases[] = {
    {"narrow_5x4", 5, 4, false},
    {"narrow_8x6_grey", 8, 6, true},
    {"wide_20x3_padded", 20, 3, false},
    {"wide_48x2_grey", 48, 2, true},
};

std::string casename(const ::testing::TestParamInfo<spritecase> &i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Kit, SpriteRoundTrip, ::testing::ValuesIn(cases), casename);

struct refusal {
  const char *name;
  int w, h;
  int kind;  // PNG_GREY or PNG_RGB (one red dot at x 2, y 1)
  const char *says;
};

void PrintTo(const refusal &r, std::ostream *os) { *os << r.name; }

class SpriteRefusal : public ::testing::TestWithParam<refusal> {};

TEST_P(SpriteRefusal, SaysWhyAndWritesNothing) {
  const refusal &c = GetParam();
  tempdir d;
  std::vector<uint8_t> px(size_t(c.w) * size_t(c.h) * (c.kind == PNG_RGB ? 3 : 1), 255);
  if (c.kind == PNG_RGB) px[(size_t(1) * size_t(c.w) + 2) * 3 + 1] = 0;  // green off: red
  ASSERT_EQ(png_write((d / "in.png").c_str(), px.data(), c.w, c.h, c.kind), 0);
  runresult r = runprog({bin("pixc"), "sprite", "-o", d / "out.lua", d / "in.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_EQ(readfile(d / "out.lua"), "");
}

const refusal refusals[] = {
    {"too_wide", 257, 1, PNG_GREY,
     "257 x 1 dots: a sprite is 1 to 256 dots wide and 1 to 255 high"},
    {"too_high", 3, 256, PNG_GREY, "3 x 256 dots"},
    {"a_colour", 9, 3, PNG_RGB, "the dot at x 2, y 1 is a colour (red 255, green 0, blue 255)"},
};

std::string refusalname(const ::testing::TestParamInfo<refusal> &i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Kit, SpriteRefusal, ::testing::ValuesIn(refusals), refusalname);

// The verb comes first; a file named sprite is still a source to compile.
TEST(Sprite, TheVerbAndAFileNamedSprite) {
  tempdir d;
  writefile(d / "sprite", "local a = 1\n");
  runresult c = runprog({bin("pixc"), "./sprite", "-o", "out.chunk"}, {}, d.path);
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(readfile(d / "out.chunk").substr(0, 4), "\x1bLua");
  runresult none = runprog({bin("pixc"), "sprite"}, {}, d.path);
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("no picture given"), std::string::npos) << none.err;
  runresult lit =
      runprog({bin("pixc"), "sprite", "--png",
               "\"\\0\\0\\3\\3\\64\\64\\0\\224\\224\\0\\64\\64\\0\\0\"", "-o", d / "cross.png"});
  ASSERT_EQ(lit.status, 0) << lit.err;
  runresult back = runprog({bin("pixc"), "sprite", d / "cross.png"});
  EXPECT_EQ(back.out, "\"\\0\\0\\3\\3@@\\0\\224\\224\\0@@\\0\\0\"\n")
      << "the game's crosshair, black in all planes";
  runresult cut =
      runprog({bin("pixc"), "sprite", "--png", "\"\\0\\0\\9\\3\\64\"", "-o", d / "c.png"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("ends inside strip 1"), std::string::npos) << cut.err;
}

}  // namespace
