// keymatrix.cpp: the key-matrix probe.
//
// A row is selected by one 16-bit write of a select word to port 0x13 (the
// high byte reaches port 0x14, so rows 8 to 15 go through it); the row's
// columns are then read as one byte from port 0x13, column c in bit 7 - c.
// Bits 7 and 0 belong to no column. The select word stays in place.
#include "keymatrix/keymatrix.h"

#include "platform/dos.h"

namespace {

constexpr uint16_t KEYPORT = 0x13;

// The processor takes a shift count modulo 32: rows 16 to 31 select no row,
// row 32 is row 0 again.
uint16_t selectword(uint8_t row) { return uint16_t(1u << (row & 31u)); }

uint8_t readrow(uint8_t row) {
  outport(KEYPORT, selectword(row));
  return inportb(KEYPORT);
}

// Each column routine clears the bits above its own, from bit 7 down, and
// answers whether what is left reaches its own bit.
uint8_t dropabove(uint8_t b, uint8_t mask) {
  for (uint8_t bit = 0x80; bit > mask; bit = uint8_t(bit >> 1))
    if (b >= bit) b = uint8_t(b - bit);
  return b;
}

uint8_t column1(uint8_t row) { return dropabove(readrow(row), 0x40) >= 0x40; }
uint8_t column2(uint8_t row) { return dropabove(readrow(row), 0x20) >= 0x20; }
uint8_t column3(uint8_t row) { return dropabove(readrow(row), 0x10) >= 0x10; }
uint8_t column4(uint8_t row) { return dropabove(readrow(row), 0x08) >= 0x08; }
uint8_t column5(uint8_t row) { return dropabove(readrow(row), 0x04) >= 0x04; }
uint8_t column6(uint8_t row) { return dropabove(readrow(row), 0x02) >= 0x02; }

}  // namespace

uint8_t keydown(uint8_t row, uint8_t column) {
  switch (column) {
    case 1:
      return column1(row);
    case 2:
      return column2(row);
    case 3:
      return column3(row);
    case 4:
      return column4(row);
    case 5:
      return column5(row);
    case 6:
      return column6(row);
    default:
      return 0;  // no such column: the port is left alone
  }
}
