// refblit.h: the sprite and text rules drawn one dot at a time, for tests
// and benchmarks of the row blitter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Host view of the three back planes (plane k at 0x800 k).
uint8_t *refplanes();
int refbit(int plane, int x, int y);
void refset(int plane, int x, int y, int v);

// An opaque dot of a sprite on screen: its strip, place and the bits it
// gives planes 0, 1 and 2.
struct refdot {
  int strip, x, y;
  int planes[3];
};
// The opaque dots on screen of the sprite string s of n bytes at (x, y), in
// the order the blitter meets them: strip by strip, row by row from the
// top, left to right.
std::vector<refdot> refdots(int x, int y, const uint8_t *s, size_t n);

// The sprite string s of n bytes drawn dot by dot at (x, y).
void refblit(int x, int y, const uint8_t *s, size_t n);
// Text drawn dot by dot with the glyph rows as tabled.
void reftext(int x, int y, const char *text);

// 1 when the glyph of character c ("0" to "Z") has a dot at (col, row).
int glyphdot(int c, int col, int row);
