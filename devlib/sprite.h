// sprite.h: the sprite blitter, sprite slots and text.
#pragma once

#include <cstddef>
#include <cstdint>

// Draws the sprite string s of n bytes into the back buffer with its
// anchor at column x and row y (low 8 bits of y; 128..255 lie above the
// top). Clips at every edge and never reads past s + n.
void blitsprite(int16_t x, uint8_t y, const uint8_t *s, size_t n);

// Whether blitsprite works rows out eight at a time in the processor's
// 32-byte vectors (AVX2): true where it has them. The picture, the clock
// and where ticks come are the same either way; tests clear it to check
// the portable path as well.
extern bool spritevectors;

// The 43 glyphs for "0" to "Z", each a 20-byte sprite string.
constexpr int NGLYPHS = 43;
constexpr int GLYPHLEN = 20;
extern const uint8_t glyph[NGLYPHS][GLYPHLEN];

// Draws text up to its first zero byte, 5 columns a character; lowercase
// letters use the capitals' glyphs, characters without a glyph leave a gap.
void drawtext(int16_t x, uint8_t y, const char *text);
