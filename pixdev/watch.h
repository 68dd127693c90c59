// watch.h: `pixdev run --watch FILE.lua`: the file's saves, and a compile
// error shown on the panel until the next one.
#pragma once

#include <cstdint>
#include <string>

#include "device/image.h"

// Takes FILE's state now as the one the run started from.
void watch_begin(const char *file);

// True once after each save of the file (its time, size or inode changed
// since the last look).
bool watch_saved();

// Shows TEXT on screen page 0 in the console's font from the top line
// (cut into lines of 32 characters, at most 10), and has the panel show
// that page now, with no program running to take samples.
void watch_showtext(uint8_t *mem, hwpage *hw, const std::string &text);
