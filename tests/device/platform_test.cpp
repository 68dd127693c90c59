// platform_test.cpp: dos.h in-process on a scratch image, and the pieces of
// the hardware model (panel layouts, key scripts, fresh image).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "platform/dos.h"
#include "device/image.h"
#include "device/keymap.h"
#include "pixdev/keyscript.h"
#include "device/panel.h"
#include "platform/plat.h"
#include "tests/support/testsupport.h"

namespace {

class ScratchImage : public ::testing::Environment {
 public:
  std::string path = "/tmp/pixdev_platform_test." + std::to_string(getpid()) + ".img";
  void SetUp() override {
    unlink(path.c_str());
    setenv("PIXDEV_IMAGE", path.c_str(), 1);
  }
  void TearDown() override { unlink(path.c_str()); }
};
const auto *env = ::testing::AddGlobalTestEnvironment(new ScratchImage);

uint32_t rd32(uint32_t lin) {
  const uint8_t *m = plat_mem();
  return uint32_t(m[lin] | (m[lin + 1] << 8) | (m[lin + 2] << 16)) | (uint32_t(m[lin + 3]) << 24);
}

TEST(FreshImage, VectorsDirectoryAndBiosData) {
  // A fresh image is made at the first call; these run before anything writes.
  struct {
    uint8_t n;
    uint32_t handler;
  } vectors[] = {{0x00, 0xF0000000}, {0x02, 0xF0000110}, {0x08, 0xF0000000}, {0x09, 0xF0000120},
                 {0x4A, 0xF0000130}, {0x53, 0xF0000110}, {0xFF, 0xF0000100}};
  for (auto v : vectors) EXPECT_EQ(getvect(v.n), v.handler) << int(v.n);
  EXPECT_EQ(peek(0x004E, 0), 0x2000);
  EXPECT_EQ(peekb(0x0040, 0x00E5), 0x28);
  EXPECT_EQ(peekb(0xC000, 0x000C), 0);
  // Area table at 0x21D2:0000; descriptor: W (word), B, count (word).
  struct {
    uint16_t at;
    uint16_t w;
    uint8_t b;
  } desc[] = {{5, 0x1D90, 0x20},  {15, 0x1D90, 0x20}, {75, 0x1D90, 0x20}, {80, 0x1D90, 0x20},
              {86, 0x1D8F, 0x20}, {91, 0x1D90, 0x20}, {96, 0xFFFF, 0x90}};
  for (auto d : desc) {
    EXPECT_EQ(peek(0x21D2, d.at), d.w) << d.at;
    EXPECT_EQ(peekb(0x21D2, uint16_t(d.at + 2)), d.b) << d.at;
    EXPECT_EQ(peek(0x21D2, uint16_t(d.at + 3)), 0) << d.at;
  }
  // Free memory from the areas' start is zero; the table is clear of the display.
  for (uint32_t lin = 0x21D90; lin < 0x22000; lin++) ASSERT_EQ(plat_mem()[lin], 0);
  EXPECT_GT(0x21D20u, 0x1B9FFu);
}

TEST(Memory, AddressesWrapAt1MiB) {
  pokeb(0xFFFF, 0x0010, 0x5A);  // linear 0x100000 = 0
  EXPECT_EQ(peekb(0, 0), 0x5A);
  EXPECT_EQ(farmem(0xFFFFF, 2)[1], 0x5A);  // a view runs past the top into address 0
  poke(0x3000, 0xFFFF, 0xBEEF);            // the high byte goes to offset 0 of the segment
  EXPECT_EQ(peekb(0x3000, 0xFFFF), 0xEF);
  EXPECT_EQ(peekb(0x3000, 0x0000), 0xBE);
  EXPECT_EQ(peek(0x3000, 0xFFFF), 0xBEEF);
}

TEST(Memory, BlockMovesAndFills) {
  uint8_t *m = plat_mem();
  fillword(0x5000, 0, 5, 0x2211);  // odd count ends with the low byte
  const uint8_t want[6] = {0x11, 0x22, 0x11, 0x22, 0x11, 0x00};
  for (int i = 0; i < 6; i++) EXPECT_EQ(m[0x50000 + i], want[i]) << i;
  movedata(0x5000, 0, 0x5000, 2, 5);  // overlapping, upward
  const uint8_t moved[7] = {0x11, 0x22, 0x11, 0x22, 0x11, 0x22, 0x11};
  for (int i = 0; i < 7; i++) EXPECT_EQ(m[0x50000 + i], moved[i]) << i;
  // Across the top of memory, overlapping through address 0.
  for (int i = 0; i < 8; i++) m[0xFFFFC + i - (i >= 4 ? 0x100000 : 0)] = uint8_t(i + 1);
  movedata(0xFFFF, 0x000C, 0xFFFF, 0x000E, 8);  // 0xFFFFC.. -> 0xFFFFE..
  const uint8_t wrapped[10] = {1, 2, 1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 10; i++) EXPECT_EQ(m[(0xFFFFC + i) & 0xFFFFF], wrapped[i]) << i;
}

// Moves that do not overlap go in wide vectors with a tail: every size
// from none to past a whole round, both ways, at odd places.
TEST(Memory, BlockMovesOfEverySizeCopyByteForByte) {
  uint8_t *m = plat_mem();
  const uint32_t sizes[] = {0, 1, 31, 32, 255, 256, 257, 1024, 1500, 3072};
  for (uint32_t n : sizes)
    for (bool down : {false, true}) {
      uint32_t s = down ? 0x61003 : 0x60001, d = down ? 0x60001 : 0x61003;
      for (uint32_t i = 0; i < 0x2000; i++) m[0x60000 + i] = uint8_t(i * 7 + n);
      std::vector<uint8_t> want(m + 0x60000, m + 0x62000);
      for (uint32_t i = 0; i < n; i++) want[d - 0x60000 + i] = want[s - 0x60000 + i];
      movedata(uint16_t(s >> 4), uint16_t(s & 15), uint16_t(d >> 4), uint16_t(d & 15), n);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), m + 0x60000))
          << n << " bytes " << (down ? "down" : "up");
    }
}

TEST(Ports, KeyMatrixDisplayStartAndPanelMode) {
  hwpage *hw = plat_hw();
  hw->keyrow[2] = 0x40;  // key 1
  hw->keyrow[9] = 0x08;  // right
  hw->keyrow[4] = 0x81;  // bits 7 and 0 are not keys
  outport(0x13, 1u << 2);
  EXPECT_EQ(inportb(0x13), 0x40);
  outport(0x13, (1u << 2) | (1u << 9));  // row 9 through port 14h
  EXPECT_EQ(inportb(0x13), 0x48);
  outport(0x13, 1u << 4);
  EXPECT_EQ(inportb(0x13), 0);
  outport(0x13, 0);
  EXPECT_EQ(inportb(0x13), 0);
  for (auto &r : hw->keyrow) r = 0;

  outport(5, 0xAA00);
  EXPECT_EQ(hw->dispstart, 0xA200);  // not taken until port 7 gets 1
  outportb(7, 1);
  EXPECT_EQ(hw->dispstart, 0xAA00);
  outportb(4, 0x02);
  outportb(2, 0xDB);
  EXPECT_EQ(hw->panelmode, PANEL_GREY);
  outportb(4, 0x04);
  outportb(2, 0xC3);
  EXPECT_EQ(hw->panelmode, PANEL_TEXT);

  hw->randfixed = 1;
  hw->rand[0] = 7, hw->rand[1] = 8, hw->rand[2] = 9;
  EXPECT_EQ(inportb(0x1D) * 100 + inportb(0x1E) * 10 + inportb(0x1F), 789);
  hw->randfixed = 0;
  EXPECT_NE(inportb(0x1D), inportb(0x1D));  // a counter of device microseconds
}

TEST(Services, ContrastCursorAndTimeOfDay) {
  REGS r{};
  pokeb(0x40, 0xE5, 0x3C);
  r.h.ah = 0x22;
  r.h.bl = 0;
  int86(0x7C, &r, &r);
  EXPECT_EQ(peekb(0x40, 0xE5), 0x3E);
  int86(0x7C, &r, &r);
  EXPECT_EQ(peekb(0x40, 0xE5), 0x3E);  // the top of the range
  r.h.ah = 0x22;
  r.h.bl = 1;
  int86(0x7C, &r, &r);
  EXPECT_EQ(peekb(0x40, 0xE5), 0x3C);
  pokeb(0x40, 0xE5, 0x10 + 2 * 20);  // how grey mode sets level 20
  r.h.ah = 0x22;
  r.h.bl = 0;
  int86(0x7C, &r, &r);
  EXPECT_EQ(peekb(0x40, 0xE5), 0x12 + 2 * 20);
  pokeb(0x40, 0xE5, 0x06);  // below the range: one step up lands on the bottom
  int86(0x7C, &r, &r);
  EXPECT_EQ(peekb(0x40, 0xE5), 0x12);

  r.h.ah = 0x02;
  r.h.bh = 0;
  r.h.dh = 3;
  r.h.dl = 7;
  int86(0x10, &r, &r);
  EXPECT_EQ(peekb(0x40, 0x50), 7);
  EXPECT_EQ(peekb(0x40, 0x51), 3);

  // Virtual time of day: the run's start time plus device time, past midnight too.
  hwpage *hw = plat_hw();
  plat_sync();
  constexpr uint32_t DAY = 24u * 360000u;
  uint32_t nowcs = uint32_t(hw->now / 10000000u);
  hw->todstart = (DAY + DAY - 2 - nowcs % DAY) % DAY;  // reads 23:59:59.98 now
  r.h.ah = 0x2C;
  int86(0x21, &r, &r);
  EXPECT_EQ(r.h.ch, 23);
  EXPECT_EQ(r.h.cl, 59);
  EXPECT_EQ(r.h.dh, 59);
  EXPECT_GE(r.h.dl, 98);
  for (int i = 0; i < 4; i++) halt();  // 4 ticks: 6 hundredths and more
  r.h.ah = 0x2C;
  int86(0x21, &r, &r);
  EXPECT_EQ(r.h.ch, 0);
  EXPECT_EQ(r.h.cl, 0);
  EXPECT_EQ(r.h.dh, 0);
  EXPECT_LE(r.h.dl, 8);
  r.x.cflag = 0;
  r.h.ah = 0x55;
  int86(0x21, &r, &r);
  EXPECT_EQ(r.x.cflag, 1);  // no such service
}

// What the host asks of a run reaches the program through the machine: the
// run-flag port reads the flags whatever was written there, and the wait
// service moves device time on by exactly its CX:DX microseconds and
// delivers a tick when one fell due, as a halt does.
TEST(Services, RunFlagPortAndTheWaitThatPassesAtOnce) {
  hwpage *hw = plat_hw();
  for (uint8_t flags : {uint8_t(0), uint8_t(RUNFLAG_NOWAIT), uint8_t(RUNFLAG_TRACEBACK),
                        uint8_t(RUNFLAG_NOWAIT | RUNFLAG_TRACEBACK)}) {
    hw->runflags = flags;
    outportb(PORT_RUNFLAGS, 0x5A);
    EXPECT_EQ(inportb(PORT_RUNFLAGS), flags);
  }
  hw->runflags = 0;
  const uint32_t waits[] = {0, 1, 15625, 65536 + 7, 20000u * 1000u};
  for (uint32_t us : waits) {
    plat_sync();
    uint64_t t0 = hw->now;
    uint32_t ticks0 = hw->ticks;
    REGS r{};
    r.h.ah = 0x86;
    r.x.cx = uint16_t(us >> 16);
    r.x.dx = uint16_t(us);
    r.x.cflag = 1;
    int86(0x15, &r, &r);
    plat_sync();
    EXPECT_EQ(hw->now - t0, uint64_t(us) * 1000u) << us << " us";
    EXPECT_EQ(r.x.cflag, 0) << us;
    bool crossed = (t0 + uint64_t(us) * 1000u) / TICK_NS > t0 / TICK_NS;
    EXPECT_EQ(hw->ticks != ticks0, crossed) << us << " us";
  }
}

TEST(Interrupts, HandlersUnderFarPointersAndHeldTicks) {
  static int calls = 0;
  static farptr prev;
  struct h {
    static void mine() {
      calls++;
      callisr(prev);
    }
  };
  farptr p = isr(h::mine);
  EXPECT_EQ(isr(h::mine), p);  // one far pointer a handler
  EXPECT_GE(FP_SEG(p), 0xE000);
  prev = getvect(0x53);
  uint32_t bios0 = rd32(0x46C);
  disable();
  setvect(0x53, p);
  plat_tick();  // the device's tick comes whatever the flag; the chain runs
  enable();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(rd32(0x46C), bios0 + 1);  // chained to the system's handler
  disable();
  uint32_t before = plat_hw()->ticks;
  for (int i = 0; i < 20000; i++) (void)peekb(0, 0);  // 20 ms: a tick falls due
  EXPECT_EQ(plat_hw()->ticks, before);
  enable();
  EXPECT_EQ(plat_hw()->ticks, before + 1);
  EXPECT_EQ(calls, 2);
  setvect(0x53, MK_FP(0x1234, 0x0010));  // nothing registered there
  uint32_t stray = plat_hw()->strayisr;
  halt();
  EXPECT_EQ(plat_hw()->strayisr, stray + 1);
  setvect(0x53, prev);
}

// A report compares the screen planes only at ticks after a write of the
// platform's that may have reached them: a writer that leaves no mark
// loses its frame's line. Each case changes a plane between two ticks.
struct planewrite {
  const char *name;
  void (*write)(uint8_t v);
};
const planewrite planewrites[] = {
    {"PokeOnPlane0", [](uint8_t v) { pokeb(0x1A20, 5, v); }},
    {"WordWithOnlyItsHighByteOnPlane2", [](uint8_t v) { poke(0x1B1F, 0x000F, uint16_t(v << 8)); }},
    {"MoveOntoPlane1",
     [](uint8_t v) {
       fillword(0x5000, 0, 16, uint16_t(v * 0x101));
       movedata(0x5000, 0, 0x1AA0, 0x3F8, 16);  // its last 8 bytes run into a back plane
     }},
    {"FillOfPlane2", [](uint8_t v) { fillword(0x1B20, 0x100, 3, v); }},
    {"ViewOfPlane0WrittenThrough", [](uint8_t v) { farmem(0x1A200 + 700, 4)[3] = v; }},
    {"ConsoleText", [](uint8_t v) { conout("%c", 'A' + v % 26); }},
};

TEST(Report, EveryWriterOfTheScreenPlanesBringsItsLine) {
  tempdir dir;
  std::string report = dir / "report";
  ASSERT_TRUE(writefile(report, ""));
  hwpage *hw = plat_hw();
  snprintf(hw->report, sizeof hw->report, "%s", report.c_str());
  auto lines = [&] {
    plat_sync();
    std::string r = readfile(report);
    return std::count(r.begin(), r.end(), '\n');
  };
  plat_tick();
  long before = lines();
  ASSERT_EQ(before, 1);  // the planes at the first tick
  plat_tick();
  EXPECT_EQ(lines(), before) << "nothing written: no line";
  uint8_t v = 1;
  for (const planewrite &w : planewrites) {
    w.write(v++);
    plat_tick();
    long now = lines();
    EXPECT_EQ(now, before + 1) << w.name;
    before = now;
  }
  hw->report[0] = 0;
}

TEST(Panel, SamplesInTheLayoutOfEachMode) {
  hwpage hw{};
  static uint8_t mem[2 * IMG_MEMSIZE];
  hw.dispstart = 0xA200;
  // Dot (x 9, y 2): column layout byte 64 (15 - 1) + 63 - 2, row layout 1023 - 32 - 1.
  mem[0x1A200 + 64 * 14 + 61] = 0x40;
  hw.panelmode = PANEL_TEXT;
  panel_sample(mem, &hw);
  EXPECT_EQ(hw.sample[hw.newest][16 * 2 + 1], 0x40);
  mem[0x1A200 + 64 * 14 + 61] = 0;
  mem[0x1A200 + 1023 - 32 - 1] = 0x40;
  hw.panelmode = PANEL_GREY;
  panel_sample(mem, &hw);
  EXPECT_EQ(hw.sample[hw.newest][16 * 2 + 1], 0x40);
  EXPECT_EQ(hw.sample[hw.newest ^ 1][16 * 2 + 1], 0x40);  // both samples hold the dot
  mem[LIN_CONTRAST] = 0x3A;
  panel_blend(mem, &hw);
  EXPECT_LT(hw.blend[2][9], hw.blend[2][8]);
  EXPECT_EQ(hw.blend[2][8], 255);
  EXPECT_LT(panel_shade(2, 0x3A), panel_shade(2, 0x12));  // more contrast, darker ink
  EXPECT_LT(panel_shade(2, 0x3A), panel_shade(1, 0x3A));
  mem[0x1A200 + 1023 - 32 - 1] = 0;
  EXPECT_EQ(panel_crc(mem), 0x67e6c984u);  // CRC32 of 3072 zero bytes
}

// The sample, byte by byte as the panel reads it: text mode in column
// layout, grey mode in row layout, the address space wrapping at 1 MiB.
std::vector<uint8_t> samplebyhand(const uint8_t *mem, uint32_t addr, uint8_t mode) {
  std::vector<uint8_t> s(1024);
  for (uint32_t y = 0; y < 64; y++)
    for (uint32_t b = 0; b < 16; b++) {
      uint32_t off = mode == PANEL_GREY ? 1023 - 16 * y - b : 64 * (15 - b) + 63 - y;
      s[16 * y + b] = mem[(addr + off) % 0x100000];
    }
  return s;
}

// A still text screen is sampled again by compare: each sample still
// follows a change of the plane, of the display start, or of the slot
// itself (written by someone else), in both slots.
TEST(Panel, TextSamplesFollowEveryChangeOfPlaneStartAndSlot) {
  hwpage hw{};
  static uint8_t mem[2 * IMG_MEMSIZE];
  hw.panelmode = PANEL_TEXT;
  hw.dispstart = 0xA200;
  for (uint32_t i = 0; i < 1024; i++) mem[0x1A200 + i] = uint8_t(i * 5 + 1);
  for (uint32_t i = 0; i < 1024; i++) mem[0x1AA00 + i] = uint8_t(i * 3 + 7);
  auto both = [&](const char *what) {
    for (int k = 0; k < 2; k++) {
      panel_sample(mem, &hw);
      std::vector<uint8_t> want = samplebyhand(mem, PANEL_BASE + hw.dispstart, PANEL_TEXT);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), hw.sample[hw.newest]))
          << what << ", slot " << int(hw.newest);
    }
  };
  both("first");
  both("still");
  mem[0x1A200 + 700] ^= 0x10;
  both("a byte of the plane changed");
  hw.dispstart = 0xAA00;
  both("another display start");
  hw.dispstart = 0xA200;
  both("the first again");
  for (int k = 0; k < 2; k++) std::fill(hw.sample[k], hw.sample[k] + 1024, uint8_t(0xEE));
  both("both slots written over");
}

TEST(Panel, SampleOfAnyPlaneMatchesTheLayoutByHandAndWrapsAtOneMiB) {
  static uint8_t mem[IMG_MEMSIZE];
  uint32_t seed = 12345;
  for (uint8_t &m : mem) {
    seed = seed * 1103515245u + 12345u;
    m = uint8_t(seed >> 16);
  }
  struct {
    const char *name;
    uint32_t addr;
  } cases[] = {
      {"first plane", 0x1A200},
      {"lowest start", 0x10000},
      {"highest start", 0x1FFFF},
      {"odd address", 0x12345},
      {"last whole plane", 0xFFC00},
      {"wraps after one byte", 0xFFFFF},
      {"wraps halfway", 0xFFE00},
      {"wraps one byte short", 0xFFC01},
      {"at zero", 0},
  };
  for (auto &c : cases)
    for (uint8_t mode : {uint8_t(PANEL_TEXT), uint8_t(PANEL_GREY)}) {
      std::vector<uint8_t> got(1024), words(1024);
      panel_sampleat(mem, c.addr, mode, got.data());
      panel_samplewords(mem, c.addr, mode, words.data());
      EXPECT_EQ(got, samplebyhand(mem, c.addr, mode))
          << c.name << ", " << (mode == PANEL_GREY ? "grey" : "text") << " mode";
      EXPECT_EQ(words, samplebyhand(mem, c.addr, mode))
          << c.name << ", " << (mode == PANEL_GREY ? "grey" : "text") << " mode, word-wise";
    }
  for (int i = 0; i < 300; i++) {  // any address, either mode, both ways
    seed = seed * 1103515245u + 12345u;
    uint32_t addr = (seed >> 8) % 0x100000;
    uint8_t mode = (seed & 0x80) ? PANEL_GREY : PANEL_TEXT;
    std::vector<uint8_t> got(1024), words(1024), want = samplebyhand(mem, addr, mode);
    panel_sampleat(mem, addr, mode, got.data());
    panel_samplewords(mem, addr, mode, words.data());
    ASSERT_EQ(got, want) << "address " << addr << ", mode " << int(mode);
    ASSERT_EQ(words, want) << "address " << addr << ", mode " << int(mode) << ", word-wise";
  }
  hwpage hw{};
  hw.dispstart = 0xFFFF;
  hw.panelmode = PANEL_GREY;
  panel_sample(mem, &hw);
  EXPECT_EQ(std::vector<uint8_t>(hw.sample[hw.newest], hw.sample[hw.newest] + 1024),
            samplebyhand(mem, PANEL_BASE + 0xFFFF, PANEL_GREY));
}

TEST(Panel, BlendOfAnyTwoSamplesMatchesTheBlendByHand) {
  static uint8_t mem[IMG_MEMSIZE];
  hwpage hw{};
  uint32_t seed = 99;
  for (auto &smp : hw.sample)
    for (uint8_t &v : smp) {
      seed = seed * 1103515245u + 12345u;
      v = uint8_t(seed >> 16);
    }
  hw.sample[0][5] = 0xFF;  // whole bytes dark in one, both and neither
  hw.sample[1][5] = 0x0F;
  hw.sample[0][6] = hw.sample[1][6] = 0;
  for (uint8_t contrast :
       {uint8_t(0x12), uint8_t(0x28), uint8_t(0x3E), uint8_t(0x00), uint8_t(0xFF)}) {
    mem[LIN_CONTRAST] = contrast;
    uint32_t seq = hw.blendseq;
    panel_blend(mem, &hw);
    EXPECT_EQ(hw.blendseq, seq + 1);
    for (int y = 0; y < PANEL_H; y++)
      for (int x = 0; x < PANEL_W; x++) {
        int i = 16 * y + x / 8, bit = 7 - x % 8;
        int dark = (hw.sample[0][i] >> bit & 1) + (hw.sample[1][i] >> bit & 1);
        ASSERT_EQ(hw.blend[y][x], panel_shade(dark, contrast))
            << "dot " << x << "," << y << " contrast " << int(contrast);
      }
  }
}

TEST(KeyScript, SortedEventsNamesAndPositions) {
  std::string p = "/tmp/pixdev_keys." + std::to_string(getpid());
  std::ofstream(p) << "# comment\n\n 500 up validate\n100 down 9,4 # right\n100 down QUIT\n";
  hwkey k[8];
  char err[256];
  int n = keyscript_load(p.c_str(), k, 8, err, sizeof err);
  unlink(p.c_str());
  ASSERT_EQ(n, 3) << err;
  EXPECT_EQ(k[0].at, 100000000u);
  EXPECT_EQ(k[0].row, 9);
  EXPECT_EQ(k[0].col, 4);
  EXPECT_EQ(k[1].row, 10);  // same time: file order kept
  EXPECT_EQ(k[2].at, 500000000u);
  EXPECT_EQ(k[2].down, 0);
  EXPECT_EQ(k[2].row, 1);
  EXPECT_EQ(k[2].col, 5);
}

// A comment is one comment however long its line: its tail never reads as
// an event, and the lines after it keep their numbers.
TEST(KeyScript, LongCommentLinesAreOneComment) {
  std::string p = "/tmp/pixdev_keys." + std::to_string(getpid());
  for (size_t pad : {size_t(400), size_t(511), size_t(512), size_t(5000)}) {
    std::string tail = " 900 down 1";  // where a split line's tail would begin
    std::string comment = "#" + std::string(pad - 1, 'x') + tail + "\n";
    std::string event = "200 down 2 #" + std::string(pad, 'y') + tail + "\n";
    std::ofstream(p) << comment << event << comment << "300 up 2\n";
    hwkey k[8];
    char err[256] = "";
    int n = keyscript_load(p.c_str(), k, 8, err, sizeof err);
    ASSERT_EQ(n, 2) << "comment of " << pad << " bytes: " << err;
    EXPECT_EQ(k[0].at, 200000000u);
    EXPECT_EQ(k[1].at, 300000000u);
    std::ofstream(p) << comment << comment << "300 sideways 2\n";
    EXPECT_EQ(keyscript_load(p.c_str(), k, 8, err, sizeof err), -1);
    EXPECT_NE(std::string(err).find(":3: malformed"), std::string::npos) << err;
  }
  unlink(p.c_str());
}

TEST(KeyMap, PositionsOfTheNumberEntryKeys) {
  const char *names[] = {"0", "1", "2", "3",      "4",        "5",     "6",
                         "7", "8", "9", "delete", "validate", "cancel"};
  const uint8_t pos[][2] = {{1, 1}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3},
                            {4, 1}, {4, 2}, {4, 3}, {4, 4}, {1, 5}, {7, 4}};
  for (int i = 0; i < 13; i++) {
    uint8_t r, c;
    ASSERT_EQ(keymap_parse(names[i], &r, &c), 0) << names[i];
    EXPECT_EQ(r, pos[i][0]) << names[i];
    EXPECT_EQ(c, pos[i][1]) << names[i];
  }
  uint8_t r, c;
  for (const char *bad : {"16,1", "2,0", "2,7", "x", "2,", ",1", "1,1,1", "123,1"})
    EXPECT_EQ(keymap_parse(bad, &r, &c), -1) << bad;
}

}  // namespace
