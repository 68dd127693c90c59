// refblit.cpp: the dot-by-dot reference blitter.
#include "tests/devlib/refblit.h"

#include <cstring>

#include "platform/dos.h"

namespace {

// Works out sprite and glyph dots one at a time and writes each to the three back planes by
// reading and rewriting its byte. refdots decodes and clips a sprite string without drawing, and
// refblit stores its result; reftext draws straight from the glyph table. Plane access shares one
// layout: 16 bytes a row, backwards from byte 1023, leftmost dot in the high bit, so dot (10, 2)
// is mask 0x20 of byte 990.
int rowidx(int x, int y) { return 1023 - 16 * y - x / 8; }
uint8_t rowmask(int x) { return uint8_t(0x80 >> (x % 8)); }

// Planes 0/1/2 of an opaque dot by its code (element 0, 1, 2), as tabled.
struct codeplanes {
  const char *code, *narrow, *wide;
};
constexpr codeplanes codetable[] = {
    {"100", "110", "000"}, {"010", "101", "110"}, {"001", "000", "101"}, {"110", "111", "010"},
    {"101", "010", "001"}, {"011", "001", "111"}, {"111", "011", "011"},
};

const char *planesfor(int e0, int e1, int e2, bool wide) {
  char code[4] = {char('0' + e0), char('0' + e1), char('0' + e2), 0};
  for (const auto &c : codetable)
    if (std::strcmp(c.code, code) == 0) return wide ? c.wide : c.narrow;
  // Only code 000 gets here, and refdots skips such dots before asking.
  return nullptr;
}

// Glyph rows "0" to "Z" as hexadecimal digits, top row first.
const char *const glyphrows[43] = {
    "69996", "26222", "6924F", "69296", "26AF2", "F8E1E", "68E96", "F1244", "69696",
    "69716", "66066", "60624", "12421", "0F0F0", "84248", "69202", "71F9F", "69F99",
    "E9E9E", "69896", "E999E", "F8E8F", "F8E88", "78B97", "99F99", "72227", "11196",
    "9ACA9", "8888F", "9F999", "9DB99", "69996", "E9E88", "699A5", "E9E99", "7861E",
    "F4444", "9999F", "999A4", "999F9", "99699", "99648", "F124F",
};

int hexdigit(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

}  // namespace

uint8_t *refplanes() { return farmem(0x1A600, 0x1400); }

// Dots are read and written through the device's byte access, as a
// dot-by-dot blitter on the device would.
int refbit(int plane, int x, int y) {
  return (peekb(0x1A60, uint16_t(0x800 * plane + rowidx(x, y))) & rowmask(x)) ? 1 : 0;
}

void refset(int plane, int x, int y, int v) {
  uint16_t off = uint16_t(0x800 * plane + rowidx(x, y));
  uint8_t b = peekb(0x1A60, off);
  pokeb(0x1A60, off, v ? uint8_t(b | rowmask(x)) : uint8_t(b & ~rowmask(x)));
}

std::vector<refdot> refdots(int x, int y, const uint8_t *s, size_t n) {
  std::vector<refdot> dots;
  if (n < 4) return dots;
  // The first two bytes are subtracted from the position given. The row wraps to a signed byte, so
  // y = 250 with s[1] = 0 starts at row -6 and the seventh sprite row is the first on screen.
  int sx = int16_t(x - int8_t(s[0]));
  int sy = int8_t(uint8_t(y - s[1]));
  int h = s[2];
  size_t pos = 3;
  for (int strip = 0; pos < n; strip++) {
    int w = s[pos++];
    if (w == 0) break;
    // Widths 9 to 127 make a 16-dot strip with another to follow; any other non-zero width makes
    // an 8-dot strip that ends the sprite.
    bool wide = w >= 9 && w <= 127;
    int cols = wide ? 16 : 8;
    size_t rowlen = wide ? 6 : 3;
    for (int r = 0; r < h; r++) {
      size_t at = pos + rowlen * size_t(r);
      // A row cut short by the end of the string is skipped, not read in part.
      if (at + rowlen > n || sy + r < 0 || sy + r > 63) continue;
      for (int c = 0; c < cols; c++) {
        int px = sx + c;
        if (px < 0 || px > 127) continue;
        int e[3];
        for (size_t k = 0; k < 3; k++) {
          if (wide) {
            // Words are low byte first, so the second byte holds the left eight dots.
            int word = s[at + 2 * k] | s[at + 2 * k + 1] << 8;
            e[k] = (word >> (15 - c)) & 1;
          } else {
            e[k] = (s[at + k] >> (7 - c)) & 1;
          }
        }
        if (!e[0] && !e[1] && !e[2]) continue;
        const char *p = planesfor(e[0], e[1], e[2], wide);
        dots.push_back({strip, px, sy + r, {p[0] == '1', p[1] == '1', p[2] == '1'}});
      }
    }
    if (!wide) break;
    pos += rowlen * size_t(h);
    sx += 16;
  }
  return dots;
}

void refblit(int x, int y, const uint8_t *s, size_t n) {
  // Zeros are stored too: an opaque dot replaces what all three planes held.
  for (const refdot &d : refdots(x, y, s, n))
    for (int k = 0; k < 3; k++) refset(k, d.x, d.y, d.planes[k]);
}

void reftext(int x, int y, const char *text) {
  for (; *text; text++, x += 5) {
    int c = uint8_t(*text);
    if (c >= 'a' && c <= 'z') c -= 0x20;
    // A character without a glyph still advances x by 5.
    if (c < '0' || c > 'Z') continue;
    int top = int8_t(uint8_t(y));
    for (int r = 0; r < 5; r++) {
      int d = hexdigit(glyphrows[c - '0'][r]);
      for (int col = 0; col < 4; col++) {
        int px = x + col, py = top + r;
        if ((d >> (3 - col)) & 1 && px >= 0 && px < 128 && py >= 0 && py < 64)
          for (int k = 0; k < 3; k++) refset(k, px, py, 1);
      }
    }
  }
}

int glyphdot(int c, int col, int row) {
  if (c < '0' || c > 'Z' || col < 0 || col > 3 || row < 0 || row > 4) return 0;
  return (hexdigit(glyphrows[c - '0'][row]) >> (3 - col)) & 1;
}
