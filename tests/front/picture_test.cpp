// Panel geometry on the host, and recordings decoded back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "front/loop.h"
#include "front/pictures.h"
#include "front/lcd.h"
#include "tests/front/recread.h"
#include "tests/support/testsupport.h"

namespace {

// The scale is the largest whole number that fits both ways, but at least 1, and each offset is
// half of what is left over, rounded down and not below 0. For 1000 x 300, 1000 / 128 gives 7 and
// 300 / 64 gives 4, so the scale is 4, x = (1000 - 512) / 2 = 244 and y = (300 - 256) / 2 = 22.
TEST(Lcd, WholeScaleCentredInAnyWindow) {
  const struct {
    int w, h, x, y, scale;
  } cases[] = {
      {128, 64, 0, 0, 1},     {256, 128, 0, 0, 2},     {300, 128, 22, 0, 2},
      {255, 127, 63, 31, 1},  {1000, 300, 244, 22, 4}, {1920, 1080, 0, 60, 15},
      {512, 1000, 0, 372, 4}, {100, 50, 0, 0, 1},      {0, 0, 0, 0, 1},
  };
  for (const auto &k : cases) {
    lcdrect r = lcd_fit(k.w, k.h);
    EXPECT_EQ(r.scale, k.scale) << k.w << "x" << k.h;
    EXPECT_EQ(r.x, k.x) << k.w << "x" << k.h;
    EXPECT_EQ(r.y, k.y) << k.w << "x" << k.h;
  }
}

// Compares each luminance with the one below it, channel by channel, so no channel may fall as the
// luminance rises. Equal neighbours are allowed; the two checks at the end rule out a flat scale.
TEST(Lcd, DarkerLuminanceGivesDarkerColour) {
  for (int lum = 1; lum < 256; lum++) {
    uint32_t a = lcd_colour(uint8_t(lum - 1)), b = lcd_colour(uint8_t(lum));
    for (int sh = 0; sh <= 16; sh += 8) EXPECT_LE((a >> sh) & 0xFF, (b >> sh) & 0xFF) << lum;
  }
  EXPECT_NE(lcd_colour(0), lcd_colour(128));
  EXPECT_NE(lcd_colour(128), lcd_colour(255));
}

// A panel with the '#' of rows changed, row k of the picture at panel row
// top + k, column j at left + j.
std::vector<uint8_t> changedat(const std::vector<std::string> &rows, int left, int top) {
  // 200 is also the value of the unchanged panel in the tests, so only the '#' dots differ from
  // it. Nothing is clipped: the shape must fit on the panel at left, top.
  std::vector<uint8_t> p(FRONT_W * FRONT_H, 200);
  for (size_t k = 0; k < rows.size(); k++)
    for (size_t j = 0; j < rows[k].size(); j++)
      if (rows[k][j] == '#') p[(size_t(top) + k) * FRONT_W + size_t(left) + j] = 10;
  return p;
}

// The rectangles cover every dot that differs, hold only dots of the panel,
// and do not overlap.
void coverall(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, const dotrect *r,
              int n) {
  // Counts for each dot how many rectangles hold it, which answers both the cover and the overlap
  // question in one pass.
  std::vector<int> hits(FRONT_W * FRONT_H, 0);
  for (int i = 0; i < n; i++) {
    // Checked before the loop below uses the corners as indices. A failed ASSERT leaves only this
    // function; the calling test goes on.
    ASSERT_TRUE(r[i].x0 >= 0 && r[i].x0 < r[i].x1 && r[i].x1 <= FRONT_W) << i;
    ASSERT_TRUE(r[i].y0 >= 0 && r[i].y0 < r[i].y1 && r[i].y1 <= FRONT_H) << i;
    for (int y = r[i].y0; y < r[i].y1; y++)
      for (int x = r[i].x0; x < r[i].x1; x++) hits[size_t(y) * FRONT_W + size_t(x)]++;
  }
  for (int i = 0; i < FRONT_W * FRONT_H; i++) {
    // A changed dot needs a rectangle, but an unchanged one may lie in one too, since a rectangle
    // can bridge a gap.
    if (a[size_t(i)] != b[size_t(i)]) {
      ASSERT_GE(hits[size_t(i)], 1) << "dot " << i;
    }
    ASSERT_LE(hits[size_t(i)], 1) << "dot " << i;
  }
}

// The cases fix the joining rules: up to three unchanged dots in a row are bridged and four are
// not, while a single unchanged row is enough to part things lying one below the other.
TEST(Lcd, ChangesAsRectanglesOfWhatMovedApart) {
  const std::vector<uint8_t> same(FRONT_W * FRONT_H, 200);
  const struct {
    const char *name;
    std::vector<std::string> rows;
    // Written x0, x1, y0, y1 with the ends left out: "#...#" takes columns 10 to 14 of row 5, so
    // {10, 15, 5, 6}.
    std::vector<dotrect> want;  // at left 10, top 5
  } cases[] = {
      {"nothing", {}, {}},
      {"one dot", {"#"}, {{10, 11, 5, 6}}},
      {"a gap of three bridged", {"#...#"}, {{10, 15, 5, 6}}},
      {"a gap of four not", {"#....#"}, {{10, 11, 5, 6}, {15, 16, 5, 6}}},
      // Side by side on the same rows: two, where one band of rows would
      // take all between them.
      {"two things apart",
       {"##.......................##", "##.......................##"},
       {{10, 12, 5, 7}, {35, 37, 5, 7}}},
      {"a diagonal is one", {"#....", ".#...", "..#..", "...#.", "....#"}, {{10, 15, 5, 10}}},
      {"two legs joined below", {"#.......#", "#.......#", "#########"}, {{10, 19, 5, 8}}},
      {"one stem parting",
       {"....#....", "...#.#...", "..#...#..", ".#.....#.", "#.......#"},
       {{10, 19, 5, 10}}},
      {"a thing below another, a row apart",
       {"###", "...", "###"},
       {{10, 13, 5, 6}, {10, 13, 7, 8}}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<uint8_t> now = changedat(k.rows, 10, 5);
    static dotrect got[LCD_MAXRECTS];
    // The new picture goes first, the one it is compared with second.
    int n = lcd_changes(now.data(), same.data(), got);
    coverall(now, same, got, n);
    ASSERT_EQ(n, int(k.want.size()));
    // The order in which rectangles are found is not part of the rule, so both lists are turned
    // into text and sorted. The text order need not follow the numbers, as long as it is the same
    // for both.
    std::vector<std::string> a, b;
    auto text = [](const dotrect &r) {
      return std::to_string(r.x0) + ".." + std::to_string(r.x1) + " x " + std::to_string(r.y0) +
             ".." + std::to_string(r.y1);
    };
    for (int i = 0; i < n; i++) a.push_back(text(got[i]));
    for (const dotrect &r : k.want) b.push_back(text(r));
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
  }
}

TEST(Lcd, ChangesCoverEveryDotOnceEvenWhenTooMany) {
  const std::vector<uint8_t> same(FRONT_W * FRONT_H, 200);
  // A fixed seed makes each run draw the same pictures, so the round named in a failure can be
  // repeated.
  uint32_t seed = 12345;
  // Gives 0 to n - 1. The shift leaves 16 bits, so n must stay well below 65536 for all values to
  // turn up; the largest used is the number of dots on the panel.
  auto rnd = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 200; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<uint8_t> now = same;
    // A few blocks of random size, some dots scattered, now and then everywhere.
    int blocks = int(rnd(6)), dots = int(rnd(round % 10 == 0 ? 3000 : 40));
    for (int k = 0; k < blocks; k++) {
      // A block may start near the right or bottom edge and reach past it; the loops below cut it
      // off there.
      int x = int(rnd(FRONT_W)), y = int(rnd(FRONT_H)), w = 1 + int(rnd(20)), h = 1 + int(rnd(20));
      for (int j = y; j < y + h && j < FRONT_H; j++)
        for (int i = x; i < x + w && i < FRONT_W; i++) now[size_t(j) * FRONT_W + size_t(i)] = 0;
    }
    // A dot may be hit twice or be given 200 again, so the number of changed dots is not known
    // beforehand. coverall compares the pictures instead.
    for (int k = 0; k < dots; k++) now[rnd(FRONT_W * FRONT_H)] = uint8_t(rnd(256));
    static dotrect got[LCD_MAXRECTS];
    int n = lcd_changes(now.data(), same.data(), got);
    ASSERT_LE(n, LCD_MAXRECTS);
    coverall(now, same, got, n);
  }
  // Dots five apart on every other row: more rectangles than are kept.
  std::vector<uint8_t> grid = same;
  // 32 rows of 26 dots make 832 single dots, with four unchanged dots between neighbours and an
  // unchanged row between rows, so the usual rules would join none of them.
  for (int y = 0; y < FRONT_H; y += 2)
    for (int x = 0; x < FRONT_W; x += 5) grid[size_t(y) * FRONT_W + size_t(x)] = 0;
  static dotrect got[LCD_MAXRECTS];
  int n = lcd_changes(grid.data(), same.data(), got);
  EXPECT_LE(n, LCD_MAXRECTS);
  // Running out of rectangles may make them larger, but must neither lose a changed dot nor cover
  // one twice.
  coverall(grid, same, got, n);
}

TEST(Lcd, ExpandMakesSquares) {
  std::vector<uint8_t> lum(FRONT_W * FRONT_H, 200);
  lum[5 * FRONT_W + 7] = 10;
  // The last dot of the panel, so that a slip in the last row or column shows.
  lum[63 * FRONT_W + 127] = 99;
  const int s = 3, w = FRONT_W * s;
  // One byte for each host pixel, rows following each other without padding: 384 x 192 at scale 3.
  std::vector<uint8_t> out(size_t(w) * FRONT_H * s);
  lcd_expand(lum.data(), s, out.data());
  for (int y = 0; y < FRONT_H * s; y++)
    for (int x = 0; x < w; x++) {
      // Dividing by the scale leads back to the panel dot: host pixels x 21 to 23, y 15 to 17 all
      // show dot (7, 5).
      uint8_t want = 200;
      if (x / s == 7 && y / s == 5) want = 10;
      if (x / s == 127 && y / s == 63) want = 99;
      ASSERT_EQ(out[size_t(y) * w + x], want) << x << "," << y;
    }
}

// The pictures folder as a desktop user has it: XDG_PICTURES_DIR from the
// environment, else from user-dirs.dirs ($HOME written as such, or a path),
// else ~/Pictures; made when missing.
TEST(PicturesFolder, EnvironmentThenUserDirsThenPictures) {
  tempdir d;
  ASSERT_FALSE(d.path.empty());
  ASSERT_EQ(mkdir((d / "cfg").c_str(), 0755), 0);
  const char *keep[] = {"HOME", "XDG_CONFIG_HOME", "XDG_PICTURES_DIR"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; i++) {
    const char *v = getenv(keep[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
  }
  setenv("HOME", d.path.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (d / "cfg").c_str(), 1);
  unsetenv("XDG_PICTURES_DIR");
  const struct {
    std::string userdirs;  // "": no file
    std::string want;
  } cases[] = {
      {"", d / "Pictures"},
      {"# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       d / "Bilder"},
      {"XDG_PICTURES_DIR=\"" + d.path + "/Photos\"\n", d / "Photos"},
      {"XDG_PICTURES_DIR=\"Images\"\n", d / "Pictures"},  // neither $HOME nor a path: not taken
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.userdirs.empty() ? "no user-dirs.dirs" : c.userdirs);
    unlink((d / "cfg/user-dirs.dirs").c_str());
    if (!c.userdirs.empty()) {
      ASSERT_TRUE(writefile(d / "cfg/user-dirs.dirs", c.userdirs));
    }
    char out[512];
    ASSERT_EQ(pic_dir(out, sizeof out), 0) << out;
    EXPECT_EQ(std::string(out), c.want);
    struct stat st;
    EXPECT_TRUE(stat(out, &st) == 0 && S_ISDIR(st.st_mode));
  }
  ASSERT_TRUE(writefile(d / "cfg/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"));
  setenv("XDG_PICTURES_DIR", (d / "shots").c_str(), 1);
  char out[512];
  ASSERT_EQ(pic_dir(out, sizeof out), 0) << out;
  EXPECT_EQ(std::string(out), d / "shots") << "the environment first";
  for (int i = 0; i < 3; i++) {
    if (had[i])
      setenv(keep[i], saved[i].c_str(), 1);
    else
      unsetenv(keep[i]);
  }
}

// A flat picture with one row, mark, holding a ramp from 0 to 254. The remainder keeps that row on
// the panel whatever mark is.
std::vector<uint8_t> picture(uint8_t base, int mark) {
  std::vector<uint8_t> lum(FRONT_W * FRONT_H, base);
  for (int x = 0; x < FRONT_W; x++) lum[size_t(mark % FRONT_H) * FRONT_W + x] = uint8_t(x * 2);
  return lum;
}

TEST(Recording, FramesDelaysAndPixelsReadBack) {
  tempdir scratch;
  std::string path = scratch / "rec.png";
  recorder r;
  char err[600];
  ASSERT_EQ(rec_start(&r, REC_APNG, path.c_str(), 2, 64.0, err, sizeof err), 0) << err;
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file before the end";
  auto a = picture(255, 3), b = picture(0, 40), c = picture(128, 63);
  ASSERT_EQ(rec_frame(&r, a.data(), 100, err, sizeof err), 0);
  ASSERT_EQ(rec_frame(&r, a.data(), 101, err, sizeof err), 0);  // unchanged: a lasts on
  ASSERT_EQ(rec_frame(&r, b.data(), 105, err, sizeof err), 0);
  ASSERT_EQ(rec_frame(&r, c.data(), 106, err, sizeof err), 0);
  ASSERT_EQ(rec_frame(&r, c.data(), 170, err, sizeof err), 0);
  ASSERT_EQ(rec_stop(&r, 234, err, sizeof err), 0) << err;

  apng got = readapng(path);
  ASSERT_EQ(got.error, "");
  EXPECT_EQ(got.w, 256u);
  EXPECT_EQ(got.h, 128u);
  EXPECT_EQ(got.nframes, 3u);
  EXPECT_EQ(got.plays, 0u);
  ASSERT_EQ(got.frames.size(), 3u);
  ASSERT_EQ(got.plte.size(), 768u);
  // The palette is the LCD's: index = luminance.
  for (int i : {0, 100, 255}) {
    uint32_t col = lcd_colour(uint8_t(i));
    EXPECT_EQ(got.plte[3 * i], uint8_t(col >> 16));
    EXPECT_EQ(got.plte[3 * i + 2], uint8_t(col));
  }
  const struct {
    const std::vector<uint8_t> *lum;
    uint16_t ticks;
  } want[] = {{&a, 5}, {&b, 1}, {&c, 128}};
  for (size_t i = 0; i < 3; i++) {
    const frame &f = got.frames[i];
    EXPECT_EQ(f.num, want[i].ticks) << i;
    EXPECT_EQ(f.den, 64) << i;
    ASSERT_EQ(f.idx.size(), 256u * 128u);
    for (uint32_t y = 0; y < 128; y++)
      for (uint32_t x = 0; x < 256; x++)
        ASSERT_EQ(f.idx[y * 256 + x], (*want[i].lum)[(y / 2) * FRONT_W + x / 2])
            << i << " " << x << "," << y;
  }
  unlink(path.c_str());
}

TEST(Recording, LongStillFrameAndEmptyAndAbort) {
  tempdir scratch;
  std::string path = scratch / "long.png";
  recorder r;
  char err[600];
  auto a = picture(7, 9);
  ASSERT_EQ(rec_start(&r, REC_APNG, path.c_str(), 1, 64.0, err, sizeof err), 0);
  ASSERT_EQ(rec_frame(&r, a.data(), 0, err, sizeof err), 0);
  ASSERT_EQ(rec_stop(&r, 64 * 2000, err, sizeof err), 0);  // 2000 s, past 16 bits of ticks
  apng got = readapng(path);
  ASSERT_EQ(got.error, "");
  ASSERT_EQ(got.frames.size(), 1u);
  EXPECT_EQ(got.frames[0].num, 2000);
  EXPECT_EQ(got.frames[0].den, 1);
  unlink(path.c_str());

  // A recording that saw nothing leaves no file, nor does an abandoned one.
  ASSERT_EQ(rec_start(&r, REC_APNG, path.c_str(), 1, 64.0, err, sizeof err), 0);
  EXPECT_EQ(rec_stop(&r, 10, err, sizeof err), -1);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  ASSERT_EQ(rec_start(&r, REC_APNG, path.c_str(), 1, 64.0, err, sizeof err), 0);
  ASSERT_EQ(rec_frame(&r, a.data(), 0, err, sizeof err), 0);
  rec_abort(&r);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_NE(access(r.out.tmp, F_OK), 0);

  // An existing file is never overwritten; a missing folder is an error.
  ASSERT_TRUE(writefile(path, "keep"));
  ASSERT_EQ(rec_start(&r, REC_APNG, path.c_str(), 1, 64.0, err, sizeof err), 0);
  ASSERT_EQ(rec_frame(&r, a.data(), 0, err, sizeof err), 0);
  EXPECT_EQ(rec_stop(&r, 5, err, sizeof err), -1);
  EXPECT_EQ(readfile(path), "keep");
  unlink(path.c_str());
  EXPECT_EQ(rec_start(&r, REC_APNG, "/nonexistent-dir/x.png", 1, 64.0, err, sizeof err), -1);
  EXPECT_NE(strstr(err, "/nonexistent-dir/x.png"), nullptr) << err;
}

// A picture of noise (every luminance, no runs), to fill the LZW table
// many times over.
std::vector<uint8_t> noise(uint32_t seed) {
  // The same seed gives the same picture, and different seeds give b and c below.
  std::vector<uint8_t> lum(FRONT_W * FRONT_H);
  for (auto &v : lum) v = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  return lum;
}

TEST(GifRecording, FramesDelaysAndPixelsReadBack) {
  tempdir d;
  ASSERT_FALSE(d.path.empty());
  std::string path = d / "rec.gif";
  char err[600];
  recorder r;
  std::vector<uint8_t> a(FRONT_W * FRONT_H, 200), b = noise(1), c = noise(2);
  a[0] = 0;
  // A panel sampled 100 times a second: a sample is a hundredth.
  ASSERT_EQ(rec_start(&r, REC_GIF, path.c_str(), 4, 100, err, sizeof err), 0) << err;
  // a shows one hundredth, too short for a GIF frame: b takes its place
  // from sample 10 on; b then lasts 100 hundredths, c 50.
  ASSERT_EQ(rec_frame(&r, a.data(), 10, err, sizeof err), 0);
  ASSERT_EQ(rec_frame(&r, b.data(), 11, err, sizeof err), 0);
  ASSERT_EQ(rec_frame(&r, b.data(), 40, err, sizeof err), 0);
  ASSERT_EQ(rec_frame(&r, c.data(), 110, err, sizeof err), 0);
  EXPECT_FALSE(access(path.c_str(), F_OK) == 0) << "no file before the end";
  ASSERT_EQ(rec_stop(&r, 160, err, sizeof err), 0) << err;
  int w, h;
  bool loops;
  std::vector<uint32_t> palette;
  std::vector<gifpicture> frames;
  ASSERT_TRUE(readgif(path, &w, &h, &palette, &frames, &loops));
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 256);
  EXPECT_TRUE(loops);
  ASSERT_EQ(palette.size(), 256u);
  for (int i = 0; i < 256; i++) ASSERT_EQ(palette[size_t(i)], lcd_colour(uint8_t(i))) << i;
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].delay, 100);
  EXPECT_EQ(frames[1].delay, 50);
  const std::vector<uint8_t> *want[] = {&b, &c};
  for (int k = 0; k < 2; k++)
    for (int y = 0; y < 256; y++)
      for (int x = 0; x < 512; x++)
        ASSERT_EQ(frames[size_t(k)].px[size_t(y) * 512 + size_t(x)],
                  (*want[k])[size_t(y / 4) * FRONT_W + size_t(x / 4)])
            << "frame " << k << " at " << x << "," << y;
  EXPECT_EQ(std::string(r.out.tmp).find(".part"),
            std::string(r.out.tmp).size() - 5 - std::to_string(getpid()).size());
  EXPECT_FALSE(access(r.out.tmp, F_OK) == 0) << "no temporary file left";
}

TEST(GifRecording, FlatPictureNothingRecordedAndAbort) {
  tempdir d;
  ASSERT_FALSE(d.path.empty());
  char err[600];
  recorder r;
  std::vector<uint8_t> flat(FRONT_W * FRONT_H, 255);
  // One flat picture: long runs, a few long codes.
  ASSERT_EQ(rec_start(&r, REC_GIF, (d / "flat.gif").c_str(), 1, 64, err, sizeof err), 0) << err;
  ASSERT_EQ(rec_frame(&r, flat.data(), 0, err, sizeof err), 0);
  ASSERT_EQ(rec_stop(&r, 0, err, sizeof err), 0) << err;
  int w, h;
  bool loops;
  std::vector<uint32_t> palette;
  std::vector<gifpicture> frames;
  ASSERT_TRUE(readgif(d / "flat.gif", &w, &h, &palette, &frames, &loops));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].delay, 2) << "the shortest a player shows as it is";
  EXPECT_EQ(frames[0].px, flat);
  // Nothing shown: no file. An abort leaves none either.
  ASSERT_EQ(rec_start(&r, REC_GIF, (d / "none.gif").c_str(), 1, 64, err, sizeof err), 0);
  EXPECT_NE(rec_stop(&r, 5, err, sizeof err), 0);
  ASSERT_EQ(rec_start(&r, REC_GIF, (d / "gone.gif").c_str(), 1, 64, err, sizeof err), 0);
  ASSERT_EQ(rec_frame(&r, flat.data(), 0, err, sizeof err), 0);
  rec_abort(&r);
  EXPECT_EQ(runprog({"ls", d.path}).out, "flat.gif\n");
}

// Each frame after the first stores only the rectangle that changed since
// the frame before it, in a GIF with the dots inside it that did not change
// transparent, and both read back as the whole pictures. Pictures at 100
// samples a second, 2 host pixels a dot, each shown 5 samples (long enough
// to stay in a GIF) unless said.
TEST(Recording, FramesAfterTheFirstHoldOnlyWhatChanged) {
  std::vector<uint8_t> flat(FRONT_W * FRONT_H, 200);
  auto with = [](std::vector<uint8_t> lum, std::vector<std::array<int, 3>> dots) {
    for (auto [x, y, v] : dots) lum[size_t(y) * FRONT_W + size_t(x)] = uint8_t(v);
    return lum;
  };
  const std::vector<uint8_t> block = with(flat, {{10, 5, 0}, {12, 6, 7}});
  const std::vector<uint8_t> corner = with(block, {{127, 63, 30}});
  const std::vector<uint8_t> apart = with(flat, {{0, 0, 200 - 1}, {127, 63, 9}});
  std::vector<uint8_t> every = flat;  // a change that takes every index: no transparent one left
  for (size_t i = 0; i < every.size(); i++) every[i] = uint8_t(i == 0 ? 200 : i % 256);
  every[1] = 200;
  every[200] = 7;
  const struct step {
    const std::vector<uint8_t> *lum;
    int lasts;      // samples
    recrect at;     // the rectangle stored, in host pixels
    bool anyclear;  // GIF: a transparent index
  } steps[] = {
      {&flat, 5, {0, 0, 256, 128}, false},  {&block, 5, {20, 10, 6, 4}, true},
      {&corner, 5, {254, 126, 2, 2}, true}, {&block, 5, {254, 126, 2, 2}, true},
      {&block, 0, {0, 0, 0, 0}, false},  // the same picture again: it lasts on
      {&apart, 5, {0, 0, 256, 128}, true},  {&every, 5, {0, 0, 256, 128}, false},
      {&flat, 5, {0, 0, 256, 128}, true},
  };
  for (reckind kind : {REC_APNG, REC_GIF}) {
    SCOPED_TRACE(kind == REC_APNG ? "apng" : "gif");
    tempdir d;
    ASSERT_FALSE(d.path.empty());
    std::string path = d / "rec";
    recorder r;
    char err[600];
    ASSERT_EQ(rec_start(&r, kind, path.c_str(), 2, 100, err, sizeof err), 0) << err;
    uint32_t at = 0;
    std::vector<const step *> kept;
    for (const step &k : steps) {
      ASSERT_EQ(rec_frame(&r, k.lum->data(), at, err, sizeof err), 0) << err;
      if (k.lasts) kept.push_back(&k);
      at += uint32_t(k.lasts ? k.lasts : 0);
    }
    ASSERT_EQ(rec_stop(&r, at + 5, err, sizeof err), 0) << err;
    std::vector<recrect> rects;
    std::vector<std::vector<uint8_t>> canvases;
    std::vector<int> clear;
    if (kind == REC_APNG) {
      apng got = readapng(path);
      ASSERT_EQ(got.error, "");
      for (const frame &f : got.frames) rects.push_back(f.at), canvases.push_back(f.idx);
    } else {
      int w, h;
      bool loops;
      std::vector<uint32_t> palette;
      std::vector<gifpicture> frames;
      ASSERT_TRUE(readgif(path, &w, &h, &palette, &frames, &loops));
      for (const gifpicture &f : frames)
        rects.push_back(f.at), canvases.push_back(f.px), clear.push_back(f.transparent);
    }
    ASSERT_EQ(rects.size(), kept.size());
    for (size_t i = 0; i < kept.size(); i++) {
      SCOPED_TRACE("frame " + std::to_string(i));
      const recrect &want = kept[i]->at;
      EXPECT_EQ(rects[i].x, want.x);
      EXPECT_EQ(rects[i].y, want.y);
      EXPECT_EQ(rects[i].w, want.w);
      EXPECT_EQ(rects[i].h, want.h);
      std::vector<uint8_t> whole(256 * 128);
      lcd_expand(kept[i]->lum->data(), 2, whole.data());
      EXPECT_TRUE(canvases[i] == whole) << "the whole picture, as a viewer shows it";
      if (kind == REC_GIF) {
        EXPECT_EQ(clear[i] >= 0, kept[i]->anyclear) << clear[i];
      }
    }
  }
}

// A GIF picture dropped for being too short leaves the one before it on
// show: when the picture after it is that one again, its frame holds one
// dot, and the delays still add up.
TEST(GifRecording, ABriefPictureBetweenTwoEqualOnes) {
  tempdir d;
  ASSERT_FALSE(d.path.empty());
  std::vector<uint8_t> a(FRONT_W * FRONT_H, 200), b = a, c = a;
  b[100] = 0;
  c[5000] = 0;
  recorder r;
  char err[600];
  ASSERT_EQ(rec_start(&r, REC_GIF, (d / "r.gif").c_str(), 1, 100, err, sizeof err), 0) << err;
  ASSERT_EQ(rec_frame(&r, a.data(), 0, err, sizeof err), 0);
  ASSERT_EQ(rec_frame(&r, b.data(), 10, err, sizeof err), 0);
  ASSERT_EQ(rec_frame(&r, a.data(), 11, err, sizeof err), 0);  // b: one hundredth, dropped
  ASSERT_EQ(rec_frame(&r, c.data(), 30, err, sizeof err), 0);
  ASSERT_EQ(rec_stop(&r, 40, err, sizeof err), 0) << err;
  int w, h;
  bool loops;
  std::vector<uint32_t> palette;
  std::vector<gifpicture> frames;
  ASSERT_TRUE(readgif(d / "r.gif", &w, &h, &palette, &frames, &loops));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].px, a);
  EXPECT_EQ(frames[0].delay, 10);
  EXPECT_EQ(frames[1].px, a);
  EXPECT_EQ(frames[1].delay, 20);
  EXPECT_EQ(frames[1].at.w * frames[1].at.h, 1u);
  EXPECT_EQ(frames[2].px, c);
  EXPECT_EQ(frames[2].delay, 10);
}

// A recording whose name is a symlink, dangling until the recording is
// placed: it goes where the link points, beside that file, and the link stays.
TEST(Recording, ThroughASymlink) {
  tempdir scratch;
  ASSERT_EQ(mkdir((scratch / "elsewhere").c_str(), 0755), 0);
  std::string link = scratch / "rec.png";
  ASSERT_EQ(symlink("elsewhere/real.png", link.c_str()), 0);
  recorder r;
  char err[600];
  auto a = picture(7, 9);
  ASSERT_EQ(rec_start(&r, REC_APNG, link.c_str(), 1, 64.0, err, sizeof err), 0) << err;
  ASSERT_EQ(rec_frame(&r, a.data(), 0, err, sizeof err), 0);
  ASSERT_EQ(rec_stop(&r, 64, err, sizeof err), 0) << err;
  char target[64] = "";
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "elsewhere/real.png");
  apng got = readapng(scratch / "elsewhere/real.png");
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.frames.size(), 1u);
}

}  // namespace
