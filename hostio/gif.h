// gif.h: animated GIF encoding of 8-bit palette pictures, frame by frame
// into a file.
//
// GIF89a with the palette as the global colour table, a NETSCAPE2.0 block
// that loops forever, and for each frame a graphic control extension (its
// delay, in hundredths of a second, and its transparent index) and its
// image: the whole picture or a rectangle of it, left in place for the next
// frame to draw over, LZW-coded with 8-bit literals: codes of 9 to 12 bits,
// a clear code whenever the table of 4096 is full.
#pragma once

#include <cstdint>
#include <cstdio>

// Writes the header, the colour table (plte: 256 RGB triples) and the loop
// block for w x h pictures. 0, or -1 when f refuses a write.
int gif_begin(FILE *f, int w, int h, const uint8_t plte[768]);

// Adds a frame of w x h palette indices (rows top to bottom) at x, y of
// the picture, lasting delay hundredths of a second (at most 65535). With
// transparent 0 to 255, the dots of that index leave the picture as the
// frames before drew it; -1 for none. 0, or -1.
int gif_addframe(FILE *f, const uint8_t *pix, int x, int y, int w, int h, uint32_t delay,
                 int transparent);

// Writes the trailer. 0, or -1.
int gif_end(FILE *f);
