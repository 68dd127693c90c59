// display.h: display memory, drawing mode and grey mode.
#pragma once

#include <cstdint>

enum : uint8_t { BUFFERED = 0, DIRECT = 1 };

extern uint8_t drawmode;  // DIRECT at start; BUFFERED draws into the back buffer

void setgrey(uint8_t on);          // grey mode on (buffered) or off (direct)
void copyback();                   // back planes 0..2 to screen planes 0..2
void clearpage(uint16_t page);     // zeroes display page `page` (0..5)
