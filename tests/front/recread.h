// recread.h: animated PNG and GIF recordings read back as a viewer shows
// them, for the tests and the recording benchmark: each frame composed onto
// the canvas from its rectangle (APNG fcTL offsets; GIF image positions and
// the transparent index), the rectangle kept as stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A rectangle as a frame stores it.
struct recrect {
  uint32_t x = 0, y = 0, w = 0, h = 0;
};

// An APNG frame: the canvas after it, and how long it shows.
struct frame {
  uint32_t w, h;             // the canvas
  uint16_t num, den;         // delay num / den seconds
  std::vector<uint8_t> idx;  // palette indices of the canvas, row by row
  recrect at;                // the rectangle the frame stored
};

struct apng {
  uint32_t w = 0, h = 0, nframes = 0, plays = 99;
  std::vector<uint8_t> plte;
  std::vector<frame> frames;
  std::string error;  // "" when the file reads as an animated PNG
};

// The animation at path, frames composed (dispose none or background, blend
// source; an 8-bit palette image has no alpha to blend over).
apng readapng(const std::string &path);

// A GIF frame: the canvas after it, and how long it shows.
struct gifpicture {
  int delay = -1;  // hundredths of a second
  std::vector<uint8_t> px;
  recrect at;
  int transparent = -1;  // the frame's transparent index, -1 none
};

// The frames of an animated GIF with its global colour table, composed
// (disposal none or leave in place; transparent pixels keep the canvas);
// false when the file does not read as one.
bool readgif(const std::string &path, int *w, int *h, std::vector<uint32_t> *palette,
             std::vector<gifpicture> *frames, bool *loops);
