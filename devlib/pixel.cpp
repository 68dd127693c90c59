// pixel.cpp: colours, single dots and whole-buffer fills.
#include "devlib/pixel.h"

#include <cstring>

#include "devlib/display.h"
#include "platform/dos.h"
#include "platform/wide.h"

namespace {

// Planes 0, 1, 2 of colours 1..3 as bits 0, 1, 2, at even and odd parity.
constexpr uint8_t dither[3][2] = {
    {0x4, 0x1},  // 1: 0/0/1 even, 1/0/0 odd
    {0x2, 0x5},  // 2: 0/1/0 even, 1/0/1 odd
    {0x6, 0x3},  // 3: 0/1/1 even, 1/1/0 odd
};

// The plane at p inverted, 16 bytes at a time.
void invert(uint8_t *p) {
  for (int i = 0; i < PAGESIZE; i += 16) {
    uint64_t w[2];
    std::memcpy(w, p + i, 16);
    w[0] = ~w[0];
    w[1] = ~w[1];
    std::memcpy(p + i, w, 16);
  }
}

// The plane at p filled with rows of byte odd and rows of byte even in
// turn, first an odd one: two rows of 16 bytes a round.
void rowpairs(uint8_t *p, uint8_t odd, uint8_t even) {
  uint8_t pair[32];
  std::memset(pair, odd, 16);
  std::memset(pair + 16, even, 16);
  for (int i = 0; i < PAGESIZE; i += 32) std::memcpy(p + i, pair, 32);
}

}  // namespace

uint8_t colourbit(uint8_t colour, uint8_t parity, uint8_t plane) {
  if (colour == 4) return 1;
  if (colour < 1 || colour > 3) return 0;
  return (dither[colour - 1][parity & 1] >> plane) & 1;
}

void putpixel(uint16_t x, uint16_t y, uint8_t colour) {
  if (colour > 5) return;
  uint16_t off = rowbyte(x, y);
  uint8_t m = uint8_t(0x80 >> (x & 7));
  uint8_t parity = uint8_t(((x & 7) + y) & 1);
  for (int k = 0; k < 3; k++, off = uint16_t(off + PLANEOFF)) {
    uint8_t b = peekb(BACKSEG, off);
    uint8_t set = colour == 5 ? !(b & m) : colourbit(colour, parity, uint8_t(k));
    pokeb(BACKSEG, off, set ? uint8_t(b | m) : uint8_t(b & ~m));
  }
}

// The column layout byte gets the dot's bit cleared and the value rotated
// into the dot's place: 1 sets the dot, 0 clears it. Other values set
// neighbouring dots of the byte too, as the device does.
void setdot(uint16_t x, uint16_t y, uint16_t page, uint8_t value) {
  uint16_t seg = uint16_t(DISPSEG + 64 * page);
  uint16_t j = colbyte(x, y);
  unsigned r = 7 - (x & 7);
  uint8_t rot = uint8_t((value << r) | (value >> ((8 - r) & 7)));
  uint8_t m = uint8_t(0x80 >> (x & 7));
  pokeb(seg, j, uint8_t((peekb(seg, j) & ~m) | rot));
}

int8_t getdot(int16_t x, int16_t y, uint16_t page) {
  if (x < 0 || x > 127 || y < 0 || y > 63) return -2;
  uint16_t seg = uint16_t(DISPSEG + 64 * page);
  uint8_t b = peekb(seg, colbyte(uint16_t(x), uint16_t(y)));
  return int8_t((b >> (7 - (x & 7))) & 1);
}

// Every plane gets one byte pattern for odd rows and one for even rows; the
// plane's first row in memory is screen row 63. In a row byte the dot of
// bit 7 has an even x, so in an odd row it has odd parity. Where the two
// patterns are one byte (colours 0 and 4, and planes a colour leaves all
// clear or all set) the plane is filled with one byte.
void fillback(uint8_t colour) {
  if (colour > 5) return;
  for (int k = 0; k < 3; k++) {
    uint8_t *p = backview(k);
    if (colour == 5) {
      invert(p);
      continue;
    }
    uint8_t e = colourbit(colour, 0, uint8_t(k));
    uint8_t o = colourbit(colour, 1, uint8_t(k));
    uint8_t oddrow = uint8_t((o ? 0xAA : 0) | (e ? 0x55 : 0));
    uint8_t evenrow = uint8_t((e ? 0xAA : 0) | (o ? 0x55 : 0));
    if (oddrow == evenrow)
      widefill(p, oddrow, PAGESIZE);
    else
      rowpairs(p, oddrow, evenrow);
  }
}
