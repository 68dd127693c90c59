// chunkwrite.h: the writer of the device's precompiled chunks.
#pragma once

#include "tools/pixc/luainternal.h"

#include <cstdint>
#include <string>
#include <vector>

// Appends the chunk of main function F to OUT in the device's layout.
// SOURCE is the source name the main function carries ("@hello.lua"),
// with line info, local and upvalue names in every function; a null
// SOURCE strips all of them.  On a function that the layout cannot hold,
// returns false with ERR naming the function and the limit.
bool writechunk(const Proto *f, const char *source, std::vector<uint8_t> &out, std::string &err);
