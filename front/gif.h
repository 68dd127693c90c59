// gif.h: recordings of the panel as animated GIF, for the places that show
// GIFs and not animated PNGs.
//
// Like the APNG recordings: the panel's luminance is each pixel's colour
// index, the LCD colours of lcd_colour the palette, so it shows what the
// window shows. GIF delays count hundredths of a second and players slow
// down frames shorter than two, so a picture shown for less than that is
// dropped in favour of the next one; the clock of the frames that stay is
// kept exact. The file appears only when complete (recfile.h), links
// followed as for the APNG recordings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "front/front.h"
#include "front/recfile.h"

// A recording in progress.
struct gifrec {
  recfile out;
  int scale;
  double hz;         // panel samples a second
  uint32_t first;    // panel sample number of the first picture
  uint32_t frames;   // frames written so far
  uint32_t written;  // hundredths of a second the written frames last
  int pending;       // 1 when last[] waits to be written
  uint32_t lastseq;  // panel sample number at which last[] began
  uint8_t last[FRONT_W * FRONT_H];
};

// Starts a recording to path at scale (1 to 4), the panel sampling hz times
// a second. 0 done, -1 with a reason in err.
int gif_start(gifrec *r, const char *path, int scale, double hz, char *err, size_t errn);

// Adds what the panel shows at sample number sample (a picture equal to the
// previous one only lengthens that frame).
int gif_frame(gifrec *r, const uint8_t *lum, uint32_t sample, char *err, size_t errn);

// Ends the recording at sample number sample and puts the file in place.
// 0 done, -1 with a reason in err (the temporary file is then removed).
int gif_stop(gifrec *r, uint32_t sample, char *err, size_t errn);

// Drops a recording without leaving a file.
void gif_abort(gifrec *r);
