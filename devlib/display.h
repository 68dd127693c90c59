// display.h: display memory, drawing mode and grey mode.
#pragma once

#include <cstdint>

enum : uint8_t { BUFFERED = 0, DIRECT = 1 };

extern uint8_t drawmode;  // DIRECT at start; BUFFERED draws into the back buffer

void setgrey(uint8_t on);       // grey mode on (buffered) or off (direct)
void copyback();                // back planes 0..2 to screen planes 0..2
void clearpage(uint16_t page);  // zeroes display page `page` (0..5)

// Display memory: six 1024-byte pages from 0x1A20:0000. Even pages are the
// screen planes, odd pages the back planes (the back buffer).
constexpr uint16_t DISPSEG = 0x1A20;  // display page k at DISPSEG + 64*k
constexpr uint16_t BACKSEG = 0x1A60;  // back plane k at BACKSEG:PLANEOFF*k
constexpr uint16_t PLANEOFF = 0x800;
constexpr uint16_t PAGESIZE = 1024;
constexpr uint32_t DISPSIZE = 6 * PAGESIZE;
constexpr uint8_t NPAGES = 6;

// The screen planes and the back planes as far pointers, fixed at start.
extern const uint32_t screenplane[3];
extern const uint32_t backplane[3];

// Host view of the 1024 bytes of back plane k (0..2), for whole-plane work.
uint8_t *backview(int k);

// Copies PAGESIZE bytes between host views that do not overlap, in wide
// vectors (the compiler's own form of a fixed-size memcpy is a string
// move, which some processors run at a third of the speed).
void pagecopy(uint8_t *to, const uint8_t *from);

// The grey-mode tick handler: alternates the display start between screen
// planes 0 and 1 and chains to the vector's previous handler.
void greyflip();
extern uint8_t greymode;  // 1 while greyflip is installed
