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
// falls within a row, its cost is charged at once and the row is merged
// into the planes a word at a time; otherwise it goes access by access, so
// the clock and the points where ticks come are always those of one peekb
// and one pokeb per plane byte.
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

// One row of a strip: the elements, leftmost column in bit 15.
void blitrow(const strip &st, int row, const uint8_t *d) {
  uint32_t e0, e1, e2;
  if (st.wide) {
    e0 = uint32_t(d[0] | d[1] << 8);
    e1 = uint32_t(d[2] | d[3] << 8);
    e2 = uint32_t(d[4] | d[5] << 8);
  } else {
    e0 = uint32_t(d[0]) << 8;
    e1 = uint32_t(d[1]) << 8;
    e2 = uint32_t(d[2]) << 8;
  }
  uint32_t opaque = (e0 | e1 | e2) & st.mask;
  if (!opaque) return;
  // Plane values: narrow NOT b2, b0, b1; wide NOT w0, w1, w2.
  uint32_t v[3];
  if (st.wide) {
    v[0] = ~e0 & opaque;
    v[1] = e1 & opaque;
    v[2] = e2 & opaque;
  } else {
    v[0] = ~e2 & opaque;
    v[1] = e0 & opaque;
    v[2] = e1 & opaque;
  }
  // Bits 23..0 cover the row bytes bx, bx + 1, bx + 2 from the left.
  int shift = st.x & 7;
  int bx = (st.x - shift) / 8;
  opaque = (opaque << 8) >> shift;
  for (int k = 0; k < 3; k++) v[k] = (v[k] << 8) >> shift;
  int base = 1023 - 16 * row;
  // Each touched row byte costs a read and a write in each of the 3 planes.
  uint32_t touched =
      ((opaque & 0xFF0000u) != 0) + ((opaque & 0xFF00u) != 0) + ((opaque & 0xFFu) != 0);
  if (pixplat::runahead(uint64_t(6 * touched) * COST_ACCESS)) {
    // The row bytes bx + 2, bx + 1, bx lie at rising addresses, so read
    // from the lowest one as a little-endian word they line up with bits
    // 0..23. A byte without opaque dots is written back as it was. The
    // window is placed from byte bx's offset (0..1025), not byte bx + 2's,
    // which wraps at the segment's end in row 63 with bx 15; the two bytes
    // below offset 0 then hold no opaque dots, like the wrapped ones.
    static_assert(std::endian::native == std::endian::little, "byte k of a word is at +k");
    uint16_t off = uint16_t(base - bx);
    for (int k = 0; k < 3; k++) {
      uint8_t *p = pixplat::mem + FP_LIN(BACKSEG, uint16_t(off + k * PLANEOFF)) - 2;
      uint32_t w;
      std::memcpy(&w, p, 4);
      w = (w & ~opaque) | v[k];
      std::memcpy(p, &w, 3);
    }
    return;
  }
  for (int b = 0; b < 3; b++) {
    uint8_t m = uint8_t(opaque >> (16 - 8 * b));
    if (!m) continue;
    uint16_t off = uint16_t(base - (bx + b));
    for (int k = 0; k < 3; k++, off = uint16_t(off + PLANEOFF))
      pokeb(BACKSEG, off, uint8_t((peekb(BACKSEG, off) & ~m) | uint8_t(v[k] >> (16 - 8 * b))));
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
      size_t held = (n - pos) / rowlen;
      int end = size_t(last) < held ? last : int(held);
      st.mask = edgemask(sx, width);
      for (int r = first; r < end; r++) blitrow(st, top + r, s + pos + rowlen * size_t(r));
    }
    if (!st.wide) return;
    pos += rowlen * size_t(h);
    sx = int16_t(sx + 16);
  }
}
