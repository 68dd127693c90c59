// scratch.h: a scratch device image for in-process tests of the drawing core.
#pragma once

#include <cstdint>

// Points PIXDEV_IMAGE at a fresh image under a temporary directory; call
// before the first platform call. Removed when the test program ends.
void scratchimage();

// Host view of the 6144 bytes of display memory.
uint8_t *dispmem();
