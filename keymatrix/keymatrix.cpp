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

}  // namespace

// Column c is bit 7 - c of the row's byte; no other bit is looked at.
uint8_t keydown(uint8_t row, uint8_t column) {
  if (column < 1 || column > 6) return 0;  // no such column: the port is left alone
  return uint8_t((readrow(row) >> (7 - column)) & 1);
}
