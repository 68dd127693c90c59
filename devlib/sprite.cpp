// sprite.cpp: the sprite blitter.
//
// A sprite string: anchor dx (signed), anchor dy, row count h, then strips
// side by side, each a width byte and h rows. Width 0 ends the sprite;
// 9..127 is a wide strip (rows of three little-endian words, 16 columns,
// leftmost column in bit 15); 1..8 and 128..255 a narrow strip (rows of
// three bytes, 8 columns, leftmost in bit 7), always the last one.
//
// A row is drawn whole: its three elements are masked to the columns on
// screen, their OR is the opaque dots, and each plane's value is shifted
// into place over the two or three row bytes it covers. Opaque dots are
// cleared in all three planes and then set in the planes the code selects.
// Only the row bytes that hold opaque dots change, and only they are paid
// for: a read and a write in each plane. When no tick or other due point
// can fall within a strip, or else within a row, its cost is charged at
// once and its rows are merged into the planes a word at a time; a row that
// meets a due point goes access by access. So the clock and the points
// where ticks come are always those of one peekb and one pokeb per byte
// and plane.
#include "devlib/sprite.h"

#include <bit>
#include <cstring>

#include "devlib/display.h"
#include "devlib/pixel.h"
#include "platform/dos.h"

namespace {

constexpr int SCREENW = 128, SCREENH = 64;

struct strip {
  uint8_t wide;   // 16 columns, else 8
  int16_t x;      // column of the strip's left edge
  uint32_t mask;  // the strip's columns on screen, leftmost in bit 15
};

// One row of a strip, ready to merge: bits 23..0 cover the row bytes bx,
// bx + 1, bx + 2 from the left.
struct rowbits {
  uint32_t opaque;
  uint32_t v[3];  // each plane's dots
};

// The row at d shifted into place (shift = x & 7); opaque is 0 when the row
// has no opaque dot on screen. Plane values: narrow NOT b2, b0, b1; wide NOT
// w0, w1, w2, with the elements' leftmost column in bit 15.
template <bool wide>
[[gnu::always_inline]] inline rowbits rowof(const uint8_t *d, uint32_t mask, int shift) {
  uint32_t e0, e1, e2;
  if (wide) {
    e0 = uint32_t(d[0] | d[1] << 8);
    e1 = uint32_t(d[2] | d[3] << 8);
    e2 = uint32_t(d[4] | d[5] << 8);
  } else {
    e0 = uint32_t(d[0]) << 8;
    e1 = uint32_t(d[1]) << 8;
    e2 = uint32_t(d[2]) << 8;
  }
  uint32_t opaque = (e0 | e1 | e2) & mask;
  int up = 8 - shift;  // (value << 8) >> shift, the value's low 8 bits being clear
  rowbits r;
  r.opaque = opaque << up;
  if (wide) {
    r.v[0] = (~e0 & opaque) << up;
    r.v[1] = (e1 & opaque) << up;
    r.v[2] = (e2 & opaque) << up;
  } else {
    r.v[0] = (~e2 & opaque) << up;
    r.v[1] = (e0 & opaque) << up;
    r.v[2] = (e1 & opaque) << up;
  }
  return r;
}

// The row bytes with opaque dots (0..3); each costs a read and a write in
// each of the 3 planes.
[[gnu::always_inline]] inline uint32_t touched(uint32_t opaque) {
  return ((opaque & 0xFF0000u) != 0) + ((opaque & 0xFF00u) != 0) + ((opaque & 0xFFu) != 0);
}

// Bit 0 of each of the 3 bytes set where the byte of opaque is not 0: its
// low 7 bits plus 7Fh carry into bit 7 unless they are all clear, and no
// carry leaves the byte. Summed over at most 255 rows, each byte counts
// the rows that touch that row byte.
[[gnu::always_inline]] inline uint32_t touchedbytes(uint32_t opaque) {
  return ((((opaque & 0x7F7F7Fu) + 0x7F7F7Fu) | opaque) & 0x808080u) >> 7;
}

// Merges row r into the planes at mem with no cost charged, off being the
// offset of row byte bx. The row bytes bx + 2, bx + 1, bx lie at rising
// addresses, so in the word read from the lowest one they line up with
// bits 0..23; the word's top byte, and a row byte without opaque dots, are
// written back as they were. The word is placed from byte bx's offset
// (0..1025), not byte bx + 2's, which wraps at the segment's end in row 63
// with bx 15; the two bytes below offset 0 then hold no opaque dots, like
// the wrapped ones.
[[gnu::always_inline]] inline void mergeword(uint8_t *p, uint32_t opaque, uint32_t v) {
  static_assert(std::endian::native == std::endian::little, "byte k of a word is at +k");
  uint32_t w;
  std::memcpy(&w, p, 4);
  w = (w & ~opaque) | v;
  std::memcpy(p, &w, 4);
}
[[gnu::always_inline]] inline void mergerow(uint8_t *mem, const rowbits &r, uint16_t off) {
  uint8_t *p = mem + FP_LIN(BACKSEG, off) - 2;  // the planes' offsets do not wrap
  mergeword(p, r.opaque, r.v[0]);
  mergeword(p + PLANEOFF, r.opaque, r.v[1]);
  mergeword(p + 2 * PLANEOFF, r.opaque, r.v[2]);
}

// Row r through peekb and pokeb, byte by byte.
void pokerow(const rowbits &r, uint16_t off) {
  for (int b = 0; b < 3; b++) {
    uint8_t m = uint8_t(r.opaque >> (16 - 8 * b));
    if (!m) continue;
    uint16_t o = uint16_t(off - b);
    for (int k = 0; k < 3; k++, o = uint16_t(o + PLANEOFF))
      pokeb(BACKSEG, o, uint8_t((peekb(BACKSEG, o) & ~m) | uint8_t(r.v[k] >> (16 - 8 * b))));
  }
}

// Rows first .. end - 1 of a strip whose row 0 is screen row top and whose
// row r is at d + rowlen r. When not even three bytes in every row would
// reach the next due point, the strip's cost is summed and charged at its
// end (no tick can fall within it); otherwise each row is charged at once
// when it can be, and goes access by access when a due point falls within.
template <bool wide>
void blitstrip(const strip &st, int top, int first, int end, const uint8_t *d) {
  constexpr size_t rowlen = wide ? 6 : 3;
  int shift = st.x & 7;
  int bx = (st.x - shift) / 8;
  uint64_t most = uint64_t(18) * COST_ACCESS * uint32_t(end - first);
  if (pixplat::now + most < pixplat::due) {
    uint8_t *mem = pixplat::mem;  // which no store below changes
    uint32_t counts = 0;          // touchedbytes summed (end - first <= 64 rows)
    for (int r = first; r < end; r++) {
      rowbits b = rowof<wide>(d + rowlen * size_t(r), st.mask, shift);
      if (!b.opaque) continue;
      counts += touchedbytes(b.opaque);
      mergerow(mem, b, uint16_t(1023 - 16 * (top + r) - bx));
    }
    uint32_t bytes = (counts & 0xFF) + ((counts >> 8) & 0xFF) + (counts >> 16);
    pixplat::now += uint64_t(6 * bytes) * COST_ACCESS;
    return;
  }
  for (int r = first; r < end; r++) {
    rowbits b = rowof<wide>(d + rowlen * size_t(r), st.mask, shift);
    if (!b.opaque) continue;
    uint16_t off = uint16_t(1023 - 16 * (top + r) - bx);
    if (pixplat::runahead(uint64_t(6 * touched(b.opaque)) * COST_ACCESS))
      mergerow(pixplat::mem, b, off);
    else
      pokerow(b, off);
  }
}

// The strip's columns that lie in 0..127, leftmost in bit 15: column c is
// bit 15 - c, on screen when 0 <= x + c <= 127.
uint32_t edgemask(int x, int width) {
  uint32_t m = width == 16 ? 0xFFFFu : 0xFF00u;
  if (x < 0) m &= (1u << (16 + x)) - 1;
  if (x > SCREENW - 16) m &= ~((1u << (x - (SCREENW - 16))) - 1);
  return m;
}

}  // namespace

void blitsprite(int16_t x, uint8_t y, const uint8_t *s, size_t n) {
  if (n < 4) return;
  int16_t sx = int16_t(x - int8_t(s[0]));
  int top = int8_t(uint8_t(y - s[1]));
  int h = s[2];
  // Rows on screen: first .. last - 1 of 0 .. h - 1.
  int first = top < 0 ? -top : 0;
  int last = SCREENH - top < h ? SCREENH - top : h;
  size_t pos = 3;
  while (pos < n) {
    uint8_t w = s[pos++];
    if (w == 0) return;
    strip st{};
    st.wide = w >= 9 && w <= 127;
    st.x = sx;
    int width = st.wide ? 16 : 8;
    size_t rowlen = st.wide ? 6 : 3;
    if (sx >= SCREENW) return;
    if (sx + width > 0 && first < last) {
      // A string cut short draws only the complete rows it holds.
      size_t held = st.wide ? (n - pos) / 6 : (n - pos) / 3;  // rowlen, as constants
      int end = size_t(last) < held ? last : int(held);
      st.mask = edgemask(sx, width);
      if (st.wide)
        blitstrip<true>(st, top, first, end, s + pos);
      else
        blitstrip<false>(st, top, first, end, s + pos);
    }
    if (!st.wide) return;
    pos += rowlen * size_t(h);
    sx = int16_t(sx + 16);
  }
}
