// recorder.h: recordings of the panel, as an animated PNG or an animated
// GIF (for the places that show no animated PNG).
//
// A recording stores the panel's luminance (0 darkest .. 255 lightest) as
// the palette index of each pixel, with the LCD colours of lcd_colour as
// the palette, so it shows what the window shows and the exact levels can
// still be read back. The recorder holds the last picture back until the
// panel shows another: a picture equal to the one held only lengthens it,
// and each frame lasts until the sample at which the picture next changed.
// GIF delays count hundredths of a second and players slow down frames
// shorter than two, so there a picture shown for less than that is dropped
// in favour of the next one; the clock of the frames that stay is kept
// exact. Each frame after the first stores only the rectangle of dots that
// changed since the frame before it (in a GIF, the dots inside it that did
// not change are transparent), so a still scene costs next to nothing. The
// file appears only when complete (recfile.h), a link at its name followed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "front/front.h"
#include "hostio/apng.h"
#include "hostio/recfile.h"

enum reckind : int { REC_APNG, REC_GIF };

// A recording in progress.
struct recorder {
  reckind kind;
  recfile out;
  int scale;
  double hz;         // panel samples a second
  uint16_t den;      // APNG: delay denominator, hz rounded
  apngout apng;      // APNG: the animation's chunks
  uint32_t first;    // GIF: panel sample number of the first picture
  uint32_t written;  // GIF: hundredths of a second the written frames last
  uint32_t frames;   // frames written so far
  int pending;       // 1 when last[] waits to be written
  uint32_t lastseq;  // panel sample number at which last[] began
  uint8_t last[FRONT_W * FRONT_H];
  uint8_t shown[FRONT_W * FRONT_H];  // what the frames written so far show
};

// Starts a recording of kind to path at scale (APNG 1 to 16, GIF 1 to 4),
// the panel sampling hz times a second. 0 done, -1 with a reason in err.
int rec_start(recorder *r, reckind kind, const char *path, int scale, double hz, char *err,
              size_t errn);

// Adds what the panel shows at sample number sample. 0, or -1 with a
// reason in err (the recording is then to be aborted).
int rec_frame(recorder *r, const uint8_t *lum, uint32_t sample, char *err, size_t errn);

// Ends the recording at sample number sample and puts the file in place.
// 0 done, -1 with a reason in err (the temporary file is then removed).
int rec_stop(recorder *r, uint32_t sample, char *err, size_t errn);

// Drops a recording without leaving a file.
void rec_abort(recorder *r);
