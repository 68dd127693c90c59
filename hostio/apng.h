// apng.h: animated PNG encoding of 8-bit palette pictures, frame by frame
// into a file.
//
// Chunks: IHDR (8-bit indexed), PLTE, acTL, then one fcTL per frame with
// the first frame's data in IDAT and the others' in fdAT, and IEND. The
// first frame covers the whole picture; a later one may cover a rectangle
// of it (its fcTL offsets), the rest of the picture staying as the frames
// before left it. A frame's delay is num / den seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// An animation being written to f.
struct apngout {
  FILE *f;
  int w, h;
  uint32_t seq;     // next chunk sequence number
  uint32_t frames;  // frames written so far
  long actl;        // file offset of the acTL chunk, patched at the end
};

// Writes the signature, IHDR and PLTE for w x h pictures (plte: 256 RGB
// triples) and an acTL whose frame count apng_end fills in; the animation
// plays forever. 0, or -1 when f refuses a write.
int apng_begin(apngout *a, FILE *f, int w, int h, const uint8_t plte[768]);

// Adds a frame of w x h palette indices (rows top to bottom) at x, y of
// the picture, lasting ticks / den seconds; past what 16 bits hold, whole
// seconds (at most 65535). The rectangle lies inside the picture, and the
// first frame is the whole of it. 0, or -1.
int apng_addframe(apngout *a, const uint8_t *pix, int x, int y, int w, int h, uint32_t ticks,
                  uint16_t den);

// Writes IEND and the acTL's frame count. 0, or -1.
int apng_end(apngout *a);
