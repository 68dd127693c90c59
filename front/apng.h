// apng.h: recordings of the panel as animated PNG.
//
// A recording stores the panel's luminance (0 darkest .. 255 lightest) as
// the palette index of each pixel, with the LCD colours of lcd_colour as the
// palette, so it shows what the window shows and the exact levels can still
// be read back. The file appears only when complete (recfile.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "front/front.h"
#include "front/recfile.h"

// A recording in progress.
struct apngrec {
  recfile out;
  int scale;
  uint16_t den;      // delay denominator: panel samples a second
  uint32_t seq;      // next chunk sequence number
  uint32_t frames;   // frames written so far
  long actl;         // file offset of the acTL chunk, patched at the end
  int pending;       // 1 when last[] waits to be written
  uint32_t lastseq;  // panel sample number of last[]
  uint8_t last[FRONT_W * FRONT_H];
};

// Starts a recording to path at scale, the panel sampling hz times a second.
// 0 done, -1 with a reason in err.
int apng_start(apngrec *r, const char *path, int scale, double hz, char *err, size_t errn);

// Adds what the panel shows at sample number sample. A picture equal to the
// previous one only lengthens that frame; each frame lasts until the sample
// at which the picture next changed.
int apng_frame(apngrec *r, const uint8_t *lum, uint32_t sample, char *err, size_t errn);

// Ends the recording at sample number sample and puts the file in place.
// 0 done, -1 with a reason in err (the temporary file is then removed).
int apng_stop(apngrec *r, uint32_t sample, char *err, size_t errn);

// Drops a recording without leaving a file.
void apng_abort(apngrec *r);
