// pngread.h: PNG files read into 8-bit RGBA, whatever their colour type,
// depth or interlacing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int PNGREAD_MAX = 4096;  // the widest and highest picture read

// Reads the PNG at path: w x h dots, rows top to bottom, 4 bytes a dot (R,
// G, B, alpha). true, or false with a one-line reason in *err (the file
// cannot be read, is no PNG, or is bigger than PNGREAD_MAX either way).
bool pngread_rgba(const char *path, int *w, int *h, std::vector<uint8_t> *px, std::string *err);
