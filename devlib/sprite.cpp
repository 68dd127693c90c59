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
// and plane. Where the processor has AVX2, rows are worked out eight at a
// time in vectors, and each eight is charged at once or else row by row.
#include "devlib/sprite.h"

#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "devlib/display.h"
#include "devlib/pixel.h"
#include "platform/dos.h"
#include "platform/wide.h"

namespace {

constexpr int SCREENW = 128, SCREENH = 64;

// A strip of fewer rows on screen costs less row by row than as a group.
constexpr int VECTORROWS = 4;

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

// Row r at off, charged at once when no due point falls within its
// accesses, else access by access (the tick then comes at its access).
[[gnu::always_inline]] inline void putrow(const rowbits &r, uint16_t off) {
  if (pixplat::runahead(uint64_t(6 * touched(r.opaque)) * COST_ACCESS))
    mergerow(pixplat::mem, r, off);
  else
    pokerow(r, off);
}

// The offset of row byte bx of a strip's row r, its row 0 at screen row top.
[[gnu::always_inline]] inline uint16_t rowoff(int top, int r, int bx) {
  return uint16_t(1023 - 16 * (top + r) - bx);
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
      mergerow(mem, b, rowoff(top, r, bx));
    }
    uint32_t bytes = (counts & 0xFF) + ((counts >> 8) & 0xFF) + (counts >> 16);
    pixplat::now += uint64_t(6 * bytes) * COST_ACCESS;
    return;
  }
  for (int r = first; r < end; r++) {
    rowbits b = rowof<wide>(d + rowlen * size_t(r), st.mask, shift);
    if (b.opaque) putrow(b, rowoff(top, r, bx));
  }
}

#ifdef __SSE2__

// ---- eight rows at a time, in 32-byte vectors ---------------------------------
//
// A group of eight rows is worked out with row j in 32-bit lane j of four
// vectors (opaque and the three plane values, as rowof makes them) and
// merged a pair of rows at a time: rows 2p and 2p + 1 are 32 bytes of each
// plane, row 2p + 1 the lower 16. A byte shuffle places a row's three row
// bytes within its 16; the others are written back as they were.

struct alignas(32) shuffle {
  int8_t b[32];
};
constexpr int8_t ZERO = -128;  // a shuffle index with bit 7 set gives 0

// Gathers element k of eight rows into lanes, row j in lane j: wide rows
// from two 16-byte loads per 128-bit half (a: rows 0, 1 | 4, 5 from bytes
// 0 | 24; c: rows 2, 3 | 6, 7 from bytes 12 | 32), narrow ones from one
// (rows 0..3 | 4..7 from bytes 0 | 8). Wide elements land in bits 0..15,
// narrow ones in bits 8..15, as in rowof. No load reaches past the rows.
constexpr shuffle gather(int k, bool wide, bool second) {
  shuffle s{};
  for (auto &b : s.b) b = ZERO;
  for (int j = 0; j < 8; j++) {
    int half = j / 4, lane = j % 4, at;  // at: the row's offset within its 16-byte load
    if (wide) {
      if ((lane >= 2) != second) continue;
      at = second ? (half ? 4 : 0) + 6 * (lane - 2) : 6 * lane;
      s.b[16 * half + 4 * lane] = int8_t(at + 2 * k);
      s.b[16 * half + 4 * lane + 1] = int8_t(at + 2 * k + 1);
    } else {
      if (second) continue;
      at = half ? 4 + 3 * lane : 3 * lane;
      s.b[16 * half + 4 * lane + 1] = int8_t(at + k);
    }
  }
  return s;
}

constexpr shuffle widea[3] = {gather(0, true, false), gather(1, true, false),
                              gather(2, true, false)};
constexpr shuffle wideb[3] = {gather(0, true, true), gather(1, true, true), gather(2, true, true)};
constexpr shuffle narrowa[3] = {gather(0, false, false), gather(1, false, false),
                                gather(2, false, false)};

// Places a pair of rows for row byte bx: from a vector whose two halves
// both hold lanes 0..3 (or both 4..7), lane 2q + 1 to the low half and
// lane 2q to the high half (q 0 or 1, by the pair), each lane's bytes 2, 1, 0
// (row bytes bx + 2, bx + 1, bx) at offsets 13 - bx, 14 - bx, 15 - bx of
// its 16 bytes, as the row bytes lie in a row of a plane. Bytes that
// would fall outside the 16 (bx < 0 at the left edge, bx > 13 at the
// right) hold no opaque dot and are dropped. Entry bx + 2, bx -2..15.
struct placetable {
  shuffle v[18][2];
  constexpr placetable() : v() {
    for (int bx = -2; bx < 16; bx++)
      for (int q = 0; q < 2; q++)
        for (int i = 0; i < 32; i++) {
          int half = i / 16, j = i % 16 - (13 - bx);
          int lane = half ? 2 * q : 2 * q + 1;
          v[bx + 2][q].b[i] = j >= 0 && j <= 2 ? int8_t(4 * lane + j) : ZERO;
        }
  }
};
constexpr placetable place;

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i ld(const shuffle &s) {
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(&s));
}

// One group's rows in lanes: opaque, then the plane values.
struct lanes {
  __m256i op, v0, v1, v2;
};

// Lane i of a vector takes lane i + delta (shift[delta]); lanes n.. are
// cleared (keep[n]).
struct lanetables {
  alignas(32) int32_t shift[8][8];
  alignas(32) int32_t keep[9][8];
  constexpr lanetables() : shift(), keep() {
    for (int d = 0; d < 8; d++)
      for (int i = 0; i < 8; i++) shift[d][i] = (i + d) & 7;
    for (int n = 0; n <= 8; n++)
      for (int i = 0; i < 8; i++) keep[n][i] = i < n ? -1 : 0;
  }
};
constexpr lanetables lanetab;

// Element k of wide rows from the loads a and c.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i gathered(__m256i a, __m256i c, int k) {
  return _mm256_or_si256(_mm256_shuffle_epi8(a, ld(widea[k])),
                         _mm256_shuffle_epi8(c, ld(wideb[k])));
}

// The rows at src + rowlen delta .. (n <= 8 - delta of them, in the eight
// rows at src: 48 or 24 bytes) into l, row j in lane j, the lanes past n
// transparent; returns the row bytes they touch (touched summed).
template <bool wide>
[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline uint32_t rows8(const uint8_t *src,
                                                                         int delta, int n,
                                                                         __m256i mask, __m128i up,
                                                                         lanes &l) {
  auto *q = reinterpret_cast<const __m128i *>(src);
  __m256i e0, e1, e2;
  if (wide) {
    __m256i a = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(src + 24), q);
    __m256i c = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(src + 32),
                                    reinterpret_cast<const __m128i *>(src + 12));
    e0 = gathered(a, c, 0);
    e1 = gathered(a, c, 1);
    e2 = gathered(a, c, 2);
  } else {
    __m256i a = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(src + 8), q);
    e0 = _mm256_shuffle_epi8(a, ld(narrowa[0]));
    e1 = _mm256_shuffle_epi8(a, ld(narrowa[1]));
    e2 = _mm256_shuffle_epi8(a, ld(narrowa[2]));
  }
  if (delta) {
    __m256i by = _mm256_load_si256(reinterpret_cast<const __m256i *>(lanetab.shift[delta]));
    e0 = _mm256_permutevar8x32_epi32(e0, by);
    e1 = _mm256_permutevar8x32_epi32(e1, by);
    e2 = _mm256_permutevar8x32_epi32(e2, by);
  }
  if (n < 8) {
    auto *keep = reinterpret_cast<const __m256i *>(lanetab.keep[n]);
    mask = _mm256_and_si256(mask, _mm256_load_si256(keep));
  }
  __m256i op = _mm256_and_si256(_mm256_or_si256(_mm256_or_si256(e0, e1), e2), mask);
  // Plane values: wide NOT e0, e1, e2; narrow NOT e2, e0, e1.
  l.v0 = _mm256_sll_epi32(_mm256_andnot_si256(wide ? e0 : e2, op), up);
  l.v1 = _mm256_sll_epi32(_mm256_and_si256(wide ? e1 : e0, op), up);
  l.v2 = _mm256_sll_epi32(_mm256_and_si256(wide ? e2 : e1, op), up);
  op = _mm256_sll_epi32(op, up);
  l.op = op;
  // The lanes' bytes 0..2 that are not 0, counted from their byte mask
  // (byte 3 of a lane is always clear).
  uint32_t clear = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(op, _mm256_setzero_si256())));
  return uint32_t(std::popcount(~clear & 0x77777777u));
}

// The 16 bytes at p merged with the upper half of v under o.
[[gnu::target("avx2"), gnu::always_inline]] inline void mergeupper(uint8_t *p, __m128i o,
                                                                   __m256i v) {
  auto *w = reinterpret_cast<__m128i *>(p);
  _mm_storeu_si128(
      w, _mm_or_si128(_mm_andnot_si128(o, _mm_loadu_si128(w)), _mm256_extracti128_si256(v, 1)));
}

// Merges one pair's 32 bytes (or, for a last single row, the upper 16) in
// each plane; p is the lower row's first byte in plane 0. The vectors hold
// the pair's lanes in both halves; idx places them.
[[gnu::target("avx2"), gnu::always_inline]] inline void mergepair(uint8_t *p, __m256i op,
                                                                  __m256i v0, __m256i v1,
                                                                  __m256i v2, __m256i idx,
                                                                  bool both) {
  op = _mm256_shuffle_epi8(op, idx);
  v0 = _mm256_shuffle_epi8(v0, idx);
  v1 = _mm256_shuffle_epi8(v1, idx);
  v2 = _mm256_shuffle_epi8(v2, idx);
  if (both) {
    auto *w0 = reinterpret_cast<__m256i *>(p);
    auto *w1 = reinterpret_cast<__m256i *>(p + PLANEOFF);
    auto *w2 = reinterpret_cast<__m256i *>(p + 2 * PLANEOFF);
    _mm256_storeu_si256(w0, _mm256_or_si256(_mm256_andnot_si256(op, _mm256_loadu_si256(w0)), v0));
    _mm256_storeu_si256(w1, _mm256_or_si256(_mm256_andnot_si256(op, _mm256_loadu_si256(w1)), v1));
    _mm256_storeu_si256(w2, _mm256_or_si256(_mm256_andnot_si256(op, _mm256_loadu_si256(w2)), v2));
    return;
  }
  __m128i o = _mm256_extracti128_si256(op, 1);
  mergeupper(p + 16, o, v0);
  mergeupper(p + 16 + PLANEOFF, o, v1);
  mergeupper(p + 16 + 2 * PLANEOFF, o, v2);
}

// Rows r .. r + n - 1 (n <= 8) of the group in l, row r's row bytes at
// offset off of the planes. All at once, with no cost charged.
[[gnu::target("avx2"), gnu::always_inline]] inline void mergegroup(const lanes &l, int n, int bx,
                                                                   uint16_t off) {
  // The row's 16 bytes start at off - (15 - bx); the planes' offsets do not wrap.
  uint8_t *row = pixplat::mem + FP_LIN(BACKSEG, uint16_t(off - (15 - bx)));
  __m256i q0 = ld(place.v[bx + 2][0]), q1 = ld(place.v[bx + 2][1]);
  __m256i op = _mm256_permute4x64_epi64(l.op, 0x44), v0 = _mm256_permute4x64_epi64(l.v0, 0x44),
          v1 = _mm256_permute4x64_epi64(l.v1, 0x44), v2 = _mm256_permute4x64_epi64(l.v2, 0x44);
  mergepair(row - 16, op, v0, v1, v2, q0, n > 1);
  if (n <= 2) return;
  mergepair(row - 48, op, v0, v1, v2, q1, n > 3);
  if (n <= 4) return;
  op = _mm256_permute4x64_epi64(l.op, 0xEE);
  v0 = _mm256_permute4x64_epi64(l.v0, 0xEE);
  v1 = _mm256_permute4x64_epi64(l.v1, 0xEE);
  v2 = _mm256_permute4x64_epi64(l.v2, 0xEE);
  mergepair(row - 80, op, v0, v1, v2, q0, n > 5);
  if (n <= 6) return;
  mergepair(row - 112, op, v0, v1, v2, q1, n > 7);
}

// The group's rows one by one, each charged at once when it can be.
[[gnu::target("avx2"), gnu::noinline]] void rowbyrow(__m256i op, __m256i v0, __m256i v1, __m256i v2,
                                                     int n, uint16_t off) {
  alignas(32) uint32_t v[4][8];
  _mm256_store_si256(reinterpret_cast<__m256i *>(v[0]), op);
  _mm256_store_si256(reinterpret_cast<__m256i *>(v[1]), v0);
  _mm256_store_si256(reinterpret_cast<__m256i *>(v[2]), v1);
  _mm256_store_si256(reinterpret_cast<__m256i *>(v[3]), v2);
  for (int i = 0; i < n; i++, off = uint16_t(off - 16)) {
    rowbits b{v[0][i], {v[1][i], v[2][i], v[3][i]}};
    if (b.opaque) putrow(b, off);
  }
}

// As blitstrip, eight rows at a time, each eight charged at once when no
// due point falls within, else row by row; held: the rows the string
// holds (end <= held). The rows of a last group of fewer are read from
// the last eight rows the string holds, or, in a string of fewer, from a
// copy padded with transparent rows.
template <bool wide>
[[gnu::target("avx2,popcnt")]] void blitstrip8(const strip &st, int top, int first, int end,
                                               int held, const uint8_t *d) {
  constexpr size_t rowlen = wide ? 6 : 3;
  int shift = st.x & 7;
  int bx = (st.x - shift) / 8;
  __m256i mask = _mm256_set1_epi32(int(st.mask));
  __m128i up = _mm_cvtsi32_si128(8 - shift);
  for (int r = first; r < end; r += 8) {
    int n = end - r < 8 ? end - r : 8, from = r;
    uint8_t pad[8 * rowlen];
    const uint8_t *src;
    if (r + 8 <= held) {
      src = d + rowlen * size_t(r);
    } else if (held >= 8) {
      from = held - 8;
      src = d + rowlen * size_t(from);
    } else {
      std::memset(pad, 0, sizeof pad);
      std::memcpy(pad, d + rowlen * size_t(r), rowlen * size_t(n));
      src = pad;
    }
    lanes l;
    uint32_t bytes = rows8<wide>(src, r - from, n, mask, up, l);
    if (!bytes) continue;
    uint16_t off = rowoff(top, r, bx);
    if (pixplat::runahead(uint64_t(6 * bytes) * COST_ACCESS))
      mergegroup(l, n, bx, off);
    else
      rowbyrow(l.op, l.v0, l.v1, l.v2, n, off);
  }
}

#endif

// The strip's columns that lie in 0..127, leftmost in bit 15: column c is
// bit 15 - c, on screen when 0 <= x + c <= 127.
uint32_t edgemask(int x, int width) {
  uint32_t m = width == 16 ? 0xFFFFu : 0xFF00u;
  if (x < 0) m &= (1u << (16 + x)) - 1;
  if (x > SCREENW - 16) m &= ~((1u << (x - (SCREENW - 16))) - 1);
  return m;
}

}  // namespace

#ifdef __SSE2__
bool spritevectors = wide_avx2();
#else
bool spritevectors = false;
#endif

void blitsprite(int16_t x, uint8_t y, const uint8_t *s, size_t n) {
  if (n < 4) return;
  int16_t sx = int16_t(x - int8_t(s[0]));
  int top = int8_t(uint8_t(y - s[1]));
  int h = s[2];
  // Rows on screen: first .. last - 1 of 0 .. h - 1.
  int first = top < 0 ? -top : 0;
  int last = SCREENH - top < h ? SCREENH - top : h;
  size_t pos = 3;
  // Vectors work out rows ahead of the writes, so not for a string that
  // lies in device memory, which the writes could reach.
  [[maybe_unused]] bool vectors = spritevectors && !indevmem(s, n);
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
#ifdef __SSE2__
      if (vectors && end - first >= VECTORROWS) {
        if (st.wide)
          blitstrip8<true>(st, top, first, end, held < 256 ? int(held) : 256, s + pos);
        else
          blitstrip8<false>(st, top, first, end, held < 256 ? int(held) : 256, s + pos);
      } else
#endif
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
