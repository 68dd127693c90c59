// The game chunk as built from balloon.lua, in the device's chunk layout.
#pragma once

#include <cstdint>

extern const uint8_t gamechunk[];
extern const uint32_t gamechunk_size;
