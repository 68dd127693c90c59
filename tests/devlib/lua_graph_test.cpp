// lua_graph_test.cpp: the drawing functions of g from real chunks run on the
// simulated device; pictures read back from the image's back planes.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "device/image.h"
#include "tests/support/testsupport.h"
#include "tests/devlib/refblit.h"

namespace {

using dots = std::set<std::pair<int, int>>;

// Every back-plane dot against the expected black dots (set in all three
// planes); the first few differences as text, empty when all agree.
std::string diffblack(const luarun &r, const dots &black) {
  std::ostringstream d;
  // The && below raises n only for a dot that differs, so the text stops after eight entries while
  // the scan still covers all three planes.
  int n = 0;
  for (int k = 0; k < 3; k++)
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 128; x++) {
        int want = black.count({x, y}) ? 1 : 0;
        if (r.backdot(k, x, y) != want && n++ < 8)
          d << "plane " << k << " (" << x << "," << y << ") is " << 1 - want << "; ";
      }
  return d.str();
}

// Adds the dots that text should blacken, with its top left corner at (x, y), counted from 0.
// Glyphs are 4 by 5 dots and start 5 columns apart; small letters use the capitals' shapes. Dots
// past the right or bottom edge are dropped, but negative positions are not checked here.
void addtext(dots &d, int x, int y, const std::string &text) {
  for (char ch : text) {
    int c = (ch >= 'a' && ch <= 'z') ? ch - 0x20 : ch;
    for (int row = 0; row < 5; row++)
      for (int col = 0; col < 4; col++)
        if (glyphdot(c, col, row) && x + col < 128 && y + row < 64) d.insert({x + col, y + row});
    x += 5;
  }
}

TEST(DevlibGraph, PixlBufferedCoordinatesAreOneBasedLowBytes) {
  // Coordinates are cut to their low byte and then lowered by 1, so 257 reads as 1 and lands on
  // column 0, while 0, 129 and 255 fall outside and draw nothing. The colour is cut too, 262
  // reading as 6. Calls without exactly three arguments draw nothing.
  luarun r = runlua(R"(
    g.refresh() g.clear()
    g.pixl(1, 1, 4)      -- (0, 0)
    g.pixl(128, 64, 4)   -- (127, 63)
    g.pixl(0, 5, 4) g.pixl(5, 0, 4) g.pixl(129, 5, 4) g.pixl(5, 65, 4)
    g.pixl(-1, 10, 4)    -- x reads 255
    g.pixl(257, 10, 4)   -- x reads 1: (0, 9)
    g.pixl(10, 10, 6) g.pixl(10, 10, 262)
    g.pixl(20, 20) g.pixl(30, 30, 4, 1)
    g.pixl(40.9, 3.99, 4) -- truncated: (39, 2)
  )");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(diffblack(r, {{0, 0}, {127, 63}, {0, 9}, {39, 2}}), "");
}

TEST(DevlibGraph, FillsAndColourFiveTwice) {
  // Colour 5 applied twice must give back what was there, for one dot and for the whole buffer, so
  // the pattern of fill(2) has to survive. Colour 7 and wrong argument counts must not change it
  // either.
  luarun r = runlua(R"(
    g.fill(4)            -- direct mode: nothing
    g.refresh() g.clear()
    g.fill(2)
    g.pixl(5, 5, 5) g.pixl(5, 5, 5)
    g.fill(5) g.fill(5)
    g.fill(7) g.fill(4, 4) g.fill()
  )");
  ASSERT_EQ(r.status, 0) << r.err;
  // Colour 2: planes 0/1/2 are 0/1/0 at even parity, 1/0/1 at odd.
  int bad = 0;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 128; x++) {
      int odd = (x + y) & 1;
      bad += r.backdot(0, x, y) != odd;
      bad += r.backdot(1, x, y) != !odd;
      bad += r.backdot(2, x, y) != odd;
    }
  EXPECT_EQ(bad, 0);
}

TEST(DevlibGraph, DirectDotsAndTstpixel) {
  // Direct mode counts coordinates from 0. g.tstpixel answers 0 or 1 for a dot, -2 for a value out
  // of range, -1 for a wrong argument count, and nil in buffered mode. Its third argument is cut
  // to the low byte, so 256 works like 0. Results are printed after g.setcolor(1), since buffered
  // mode hides prints.
  luarun r = runlua(R"(
    g.clear()
    g.pixl(3, 4, 1) g.pixl(0, 0, 1)
    g.pixl(128, 0, 1) g.pixl(0, 64, 1) g.pixl(-1, 10, 1)
    g.pixl(8, 7, 3)      -- 3 rotated into the byte: dots 8 and 15
    local t = {
      g.tstpixel(3, 4), g.tstpixel(0, 0), g.tstpixel(128, 0), g.tstpixel(1),
      g.tstpixel(3, 4, 0), g.tstpixel(3, 4, 9), g.tstpixel(-1, 0), g.tstpixel(0, 255),
      g.tstpixel(8, 7), g.tstpixel(15, 7), g.tstpixel(9, 7), g.tstpixel(1, 2, 3, 4),
      g.tstpixel(3, 4, 256), g.tstpixel(127, 63)
    }
    g.refresh()
    local b = g.tstpixel(3, 4)
    g.setcolor(1)
    for i = 1, 14 do g.print(t[i]) g.print(" ") end
    g.print(b)
  )");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.printed(), "1 1 -2 -1 1 -2 -2 -2 1 1 0 -1 1 0 nil");
}

TEST(DevlibGraph, SpritesSlotsAndClipping) {
  luarun r = runlua(R"(
    local D = "\000\000\001\001\128\128\000\000"                -- one black dot
    local T = "\000\000\002\001\128\128\000\128\128\000\000"    -- two rows
    local C = "\000\000\003\003\064\064\000\224\224\000\064\064\000\000"
    local A = "\004\000\001\001\255\255\000\000"                -- anchor dx 4
    local W = "\000\000\001\016\000\000\255\255\255\255\016\000\000\255\255\255\255\000"
    local N = "\000\000\001\200\128\128\000\016\000\000\255\255\255\255\000"
    local S = "\000\000\003\001\128\128\000\128\128"           -- cut short
    g.sprite(110, 10, D)                                       -- direct: nothing
    g.refresh() g.clear()
    g.sprite(5, 5, D)
    g.sprite(-1, 0, D)                                          -- x reads 255
    g.sprite(10, -1, T)                                         -- top row above
    g.sprite(300, 6, D)                                         -- x reads 44
    g.state(2, D) g.sprite(20, 20, 2) g.sprite(30, 20, "2")
    g.sprite(40, 20, 7) g.sprite(50, 20, 3) g.sprite(60, 20, {}) g.sprite(1, 2)
    g.state(1, D) g.state(1, T) g.sprite(70, 30, 1)
    g.state(1, {}) g.sprite(80, 30, 1)                          -- slot keeps T
    g.state(9, D) g.sprite(90, 30, 9) g.state(0, D) g.sprite(91, 30, 0)
    g.state(3, C) g.sprite(100, 40, 3)
    g.sprite(2, 50, A)
    g.sprite(120, 55, W)
    g.sprite(10, 60, N)
    g.sprite(20, 60, S)
  )");
  ASSERT_EQ(r.status, 0) << r.err;
  // The x of 300 becomes 300 - 256 = 44, while y = -1 stays negative, so T loses its upper row and
  // leaves only (10, 0). Slot 1 shows T twice: the second g.state replaced D, and the table was
  // ignored. Slot 3 is still empty when used at (50, 20); slots 0 and 9 draw nothing.
  dots want = {{5, 5},   {10, 0},   {44, 6},   {20, 20},  {30, 20},  {70, 30},  {70, 31}, {80, 30},
               {80, 31}, {101, 40}, {100, 41}, {101, 41}, {102, 41}, {101, 42}, {10, 60}, {20, 60}};
  // Anchor 4 moves the eight dots from x = 2 to x = -2; what lies left of the edge is cut, leaving
  // columns 0 to 5.
  for (int x = 0; x < 6; x++) want.insert({x, 50});
  for (int x = 120; x < 128; x++) want.insert({x, 55});
  EXPECT_EQ(diffblack(r, want), "");
}

TEST(DevlibGraph, LetterTextNumbersAndLimits) {
  luarun r = runlua(R"(
    g.letter(0, 30, "DIRECT")                 -- direct: nothing
    g.refresh() g.clear()
    g.letter(0, 0, "a b")
    g.letter(10, 20, 12.5)
    g.letter(0, 40, "ABCDEFGHIJKLMNOPQRSTUVWXYZ")
    g.letter(50, 50, {}) g.letter(50, 50)
    g.letter(0, 56, "Q", nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil,
      nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil,
      nil, nil, nil, nil, nil, nil, nil, nil, 1)   -- 42 arguments: drawn
    g.letter(20, 56, "Q", nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil,
      nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil,
      nil, nil, nil, nil, nil, nil, nil, nil, nil, 1)  -- 43 arguments: nothing
  )");
  ASSERT_EQ(r.status, 0) << r.err;
  dots want;
  // The space draws nothing but still takes its 5 columns, which puts B at x = 10. The point in
  // 12.5 does the same, so the 5 stands at x = 25.
  addtext(want, 0, 0, "A");
  addtext(want, 10, 0, "B");
  addtext(want, 10, 20, "12");
  addtext(want, 25, 20, "5");
  addtext(want, 0, 40, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // Z at 125 loses its fourth column
  addtext(want, 0, 56, "Q");
  EXPECT_EQ(diffblack(r, want), "");
}

TEST(DevlibGraph, SetcolorSwitchesByLowByte) {
  luarun r = runlua(R"(
    local function mode() if g.tstpixel(0, 0) == nil then return "B" end return "D" end
    local m = ""
    g.setcolor(0) m = m .. mode()
    g.setcolor(1) m = m .. mode()
    g.setcolor(2) g.setcolor(257) m = m .. mode()
    g.setcolor("x") m = m .. mode()
    g.setcolor(1.5) m = m .. mode()
    g.setcolor(1, 1) m = m .. mode()      -- two arguments: nothing
    g.setcolor(-255) m = m .. mode()       -- low byte 1
    g.setcolor() g.print(m)
  )");
  ASSERT_EQ(r.status, 0) << r.err;
  // The fourth letter is B because "x" counts as 0; 1.5 counts as 1. The final g.setcolor() must
  // not switch either, or the print of m would be hidden.
  EXPECT_EQ(r.printed(), "BDDBDDD");
}

TEST(DevlibGraph, GreyModeLabelClearsAndCopies) {
  // On: every page cleared, then the label drawn and copied to the screen.
  // A second switch clears nothing. Off: only screen page 0 cleared.
  luarun r = runlua(R"(
    g.refresh() g.fill(4) g.refresh()
    g.setcolor(0)
    g.pixl(60, 30, 4)
    g.setcolor(2)
  )");
  ASSERT_EQ(r.status, 0) << r.err;
  dots want;
  addtext(want, 1, 1, "GREYMODE");
  want.insert({59, 29});
  EXPECT_EQ(diffblack(r, want), "");
  // Screen plane p is page 2p and its back plane page 2p + 1. The dot was drawn after the label
  // was copied, so planes 1 and 2 match only if the buffer reached the screen again.
  for (int p = 0; p < 3; p++) {
    // The runtime left grey mode at the end: screen plane 0 is cleared.
    const uint8_t *screen = r.page(2 * p), *back = r.page(2 * p + 1);
    for (int i = 0; i < 1024; i++)
      ASSERT_EQ(screen[i], p == 0 ? 0 : back[i]) << "screen plane " << p << " byte " << i;
  }
}

TEST(DevlibGraph, DirectClearTakesAPageNumber) {
  luarun r = runlua(R"(
    g.refresh() g.fill(4) g.refresh()
    g.setcolor(1)
    g.clear(1) g.clear(2.7) g.clear(9) g.clear(-1) g.clear(65536 + 3) g.clear(4, 4)
  )");
  ASSERT_EQ(r.status, 0) << r.err;
  // 65536 + 3 truncates to 16 bits as 3: page 3 cleared too.
  const int want[6] = {0xFF, 0, 0, 0, 0xFF, 0xFF};
  // Page 0 is skipped, so want[0] is never compared: the switch to direct mode already clears that
  // page. Pages 4 and 5 keep the fill, as 9, -1 and two arguments clear nothing.
  for (int p = 1; p < 6; p++) {
    int bad = 0;
    for (int i = 0; i < 1024; i++) bad += r.page(p)[i] != want[p];
    EXPECT_EQ(bad, 0) << "page " << p;
  }
}

TEST(DevlibGraph, GreyModeSettingsWhileOnAndAfter) {
  struct variantcase {
    const char *variant;
    uint8_t vect, contrast;
  };
  // Contrast byte 0x12 + 2 * level: level 20, or 21 on the variant board.
  for (auto v : {variantcase{"B", 0x53, 0x3A}, variantcase{"A", 0x02, 0x3C}}) {
    const char *loop = "g.setcolor(0) while true do g.wait(10) end";
    // The script loops for ever, so the run is stopped at 9000 ms with status 124, and the device
    // is examined with grey mode still on.
    luarun on = runlua(loop, "", {"--variant", v.variant, "--until", "9000"});
    EXPECT_EQ(on.status, 124) << on.err;
    EXPECT_EQ(on.mem()[LIN_CONTRAST], v.contrast) << v.variant;
    EXPECT_EQ(on.hw()->port[4], 0x02);
    EXPECT_EQ(on.hw()->port[2], 0xDB);
    // A vector is four little-endian bytes at 4 * number, offset first, then segment. The cast
    // keeps the shift by 24 out of int's sign bit.
    uint32_t vec = on.mem()[4 * v.vect] | on.mem()[4 * v.vect + 1] << 8 |
                   on.mem()[4 * v.vect + 2] << 16 | uint32_t(on.mem()[4 * v.vect + 3]) << 24;
    EXPECT_NE(vec, uint32_t(ROMSEG) << 16 | ROM_TICK) << "greyflip installed";

    // One tick (every 15.625 ms) falls between 9008 and 9024 ms: the
    // display start has flipped between the two planes.
    luarun later = runlua(loop, "", {"--variant", v.variant, "--until", "9024"});
    luarun sooner = runlua(loop, "", {"--variant", v.variant, "--until", "9008"});
    EXPECT_EQ(later.hw()->ticks, sooner.hw()->ticks + 1);
    // 0xA200 ^ 0xAA00 is 0x0800, so with the next check the two runs must show different planes.
    EXPECT_EQ(sooner.hw()->dispstart ^ later.hw()->dispstart, 0x0800);
    EXPECT_TRUE(sooner.hw()->dispstart == 0xA200 || sooner.hw()->dispstart == 0xAA00);

    luarun off = runlua("g.setcolor(0) g.cont(1) g.setcolor(1)", "", {"--variant", v.variant});
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(settingsdiff(freshimage(), off), "") << v.variant;
  }
}

}  // namespace
