// gif.h: animated GIF encoding of 8-bit palette pictures, frame by frame
// into a file.
//
// GIF89a with the palette as the global colour table, a NETSCAPE2.0 block
// that loops forever, and for each frame a graphic control extension (its
// delay, in hundredths of a second) and the whole picture, LZW-coded with
// 8-bit literals: codes of 9 to 12 bits, a clear code whenever the table
// of 4096 is full.
#pragma once

#include <cstdint>
#include <cstdio>

// Writes the header, the colour table (plte: 256 RGB triples) and the loop
// block for w x h pictures. 0, or -1 when f refuses a write.
int gif_begin(FILE *f, int w, int h, const uint8_t plte[768]);

// Adds a frame of w x h palette indices (rows top to bottom) lasting delay
// hundredths of a second (at most 65535). 0, or -1.
int gif_addframe(FILE *f, const uint8_t *pix, int w, int h, uint32_t delay);

// Writes the trailer. 0, or -1.
int gif_end(FILE *f);
