// chunkwrite.h: the writer of the device's precompiled chunks.
#pragma once

#include "tools/pixc/luainternal.h"

#include <cstdint>
#include <string>
#include <vector>

// Appends the chunk of main function F to OUT in the device's layout, with
// no source names and no debug sections.  On a function that the layout
// cannot hold, returns false with ERR naming the function and the limit.
bool writechunk(const Proto *f, std::vector<uint8_t> &out, std::string &err);
