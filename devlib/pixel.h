// pixel.h: colours, single dots and whole-buffer fills.
#pragma once

#include <cstdint>

// Dot (x, y) of the back buffer in the row layout: byte rowbyte(x, y) of
// each back plane, under mask 0x80 >> (x mod 8).
constexpr uint16_t rowbyte(uint16_t x, uint16_t y) { return uint16_t(1023 - 16 * y - (x >> 3)); }
// Dot (x, y) of a display page in the column layout (direct mode).
constexpr uint16_t colbyte(uint16_t x, uint16_t y) {
  return uint16_t(64 * (15 - (x >> 3)) + 63 - y);
}

// The bit of a colour 1..4 in plane k at parity (x + y) mod 2.
uint8_t colourbit(uint8_t colour, uint8_t parity, uint8_t plane);

void putpixel(uint16_t x, uint16_t y, uint8_t colour);  // x < 128, y < 64
void setdot(uint16_t x, uint16_t y, uint16_t page, uint8_t value);
int8_t getdot(int16_t x, int16_t y, uint16_t page);  // -2 off screen
void fillback(uint8_t colour);
