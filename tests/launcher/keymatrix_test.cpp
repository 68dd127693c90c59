// keydown against a simulated key matrix that stands in for ports 13h and
// 14h: every key position, the unused bits, the row-shift wrap, and exactly
// which port accesses each call makes.
#include "keymatrix/keymatrix.h"
#include "platform/dos.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The matrix: the byte each row puts on port 13h while it is selected,
// all eight bits of it.
uint8_t rows[16];
uint16_t latch;  // the select word, as ports 13h and 14h hold it

struct access {
  char kind;  // 'w' word out, 'b' byte out, 'r' byte in
  uint16_t port, value;
};
std::vector<access> log;

void reset() {
  for (uint8_t &r : rows) r = 0;
  latch = 0xBEEF;
  log.clear();
}

}  // namespace

void outport(uint16_t port, uint16_t v) {
  log.push_back({'w', port, v});
  if (port == 0x13) latch = v;
}

void outportb(uint16_t port, uint8_t v) { log.push_back({'b', port, v}); }

uint8_t inportb(uint16_t port) {
  uint8_t v = 0;
  if (port == 0x13)
    for (int r = 0; r < 16; r++)
      if (latch & (1u << r)) v |= rows[r];
  log.push_back({'r', port, v});
  return v;
}

namespace {

TEST(Keymatrix, EveryKeyIsSeenAtItsOwnRowAndColumnOnly) {
  for (int r = 0; r < 16; r++)
    for (int c = 1; c <= 6; c++) {
      reset();
      rows[r] = uint8_t(0x80 >> c);
      for (int r2 = 0; r2 < 16; r2++)
        for (int c2 = 1; c2 <= 6; c2++)
          ASSERT_EQ(keydown(uint8_t(r2), uint8_t(c2)), r2 == r && c2 == c ? 1 : 0)
              << "key " << r << "," << c << " probed at " << r2 << "," << c2;
    }
}

TEST(Keymatrix, OneWordOutThenOneByteInAndTheSelectStays) {
  reset();
  rows[9] = 0x10;
  EXPECT_EQ(keydown(9, 3), 1);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, 'w');
  EXPECT_EQ(log[0].port, 0x13);
  EXPECT_EQ(log[0].value, 0x0200);  // row 9 through the high byte, port 14h
  EXPECT_EQ(log[1].kind, 'r');
  EXPECT_EQ(log[1].port, 0x13);
  EXPECT_EQ(latch, 0x0200);
}

TEST(Keymatrix, ColumnsOutsideOneToSixTouchNoPort) {
  reset();
  for (uint8_t &r : rows) r = 0xFF;
  for (int c : {0, 7, 8, 64, 255}) {
    EXPECT_EQ(keydown(2, uint8_t(c)), 0) << "column " << c;
  }
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(latch, 0xBEEF);
}

TEST(Keymatrix, BitsSevenAndZeroBelongToNoColumn) {
  for (uint8_t byte : {uint8_t(0x80), uint8_t(0x01), uint8_t(0x81)}) {
    reset();
    rows[4] = byte;
    for (int c = 1; c <= 6; c++) EXPECT_EQ(keydown(4, uint8_t(c)), 0) << int(byte) << " " << c;
  }
  reset();
  rows[4] = 0xFF;
  for (int c = 1; c <= 6; c++) EXPECT_EQ(keydown(4, uint8_t(c)), 1) << c;
}

TEST(Keymatrix, RowNumberWrapsAtThirtyTwo) {
  reset();
  for (uint8_t &r : rows) r = 0x7E;
  for (int row = 16; row < 32; row++) {
    log.clear();
    EXPECT_EQ(keydown(uint8_t(row), 1), 0) << "row " << row;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].value, 0) << "row " << row;
  }
  reset();
  rows[0] = 0x40;
  rows[5] = 0x02;
  EXPECT_EQ(keydown(32, 1), 1);
  EXPECT_EQ(latch, 0x0001);
  EXPECT_EQ(keydown(37, 6), 1);
  EXPECT_EQ(keydown(48, 1), 0);
  EXPECT_EQ(keydown(255, 1), 0);  // 255 mod 32 = 31: nothing selected
}

TEST(Keymatrix, LauncherKeysBothDown) {
  reset();
  rows[2] = 0x60;
  EXPECT_EQ(keydown(2, 1), 1);
  EXPECT_EQ(keydown(2, 2), 1);
  EXPECT_EQ(keydown(2, 3), 0);
  EXPECT_EQ(keydown(3, 1), 0);
}

}  // namespace
