// panel.cpp: sampling the display plane, the blend of two samples, PNG.
#include "device/panel.h"

#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <tmmintrin.h>
#endif

#include "device/cpu.h"
#include "device/crc32.h"
#include "hostio/png.h"

uint8_t panel_mode(const hwpage *hw) {
  return (hw->port[4] == 0x02 && hw->port[2] == 0xDB) ? PANEL_GREY : PANEL_TEXT;
}

namespace {

constexpr uint32_t MEMMASK = 0xFFFFF;  // the real-mode address space wraps at 1 MiB

// The 1024 bytes at physical address addr, in one piece: in place, or, when
// they run past the end of the address space, gathered into tmp.
const uint8_t *plane(const uint8_t *mem, uint32_t addr, uint8_t *tmp) {
  addr &= MEMMASK;
  if (addr + 1024 <= MEMMASK + 1) return mem + addr;
  uint32_t head = MEMMASK + 1 - addr;
  std::memcpy(tmp, mem + addr, head);
  std::memcpy(tmp + head, mem, 1024 - head);
  return tmp;
}

}  // namespace

namespace {

uint64_t reversed8(const uint8_t *p) {  // p[7], p[6], ..., p[0] as a word's bytes 0 to 7
  static_assert(std::endian::native == std::endian::little, "byte k of a word is at +k");
  uint64_t w;
  std::memcpy(&w, p, 8);
  return __builtin_bswap64(w);
}

// Transposes the 8 x 8 bytes of w: byte c of w[r] changes places with byte
// r of w[c], in three rounds of swapping blocks (1, 2, then 4 bytes wide).
void transpose8(uint64_t w[8]) {
  for (int i = 0; i < 8; i += 2) {
    uint64_t t = ((w[i] >> 8) ^ w[i + 1]) & 0x00FF00FF00FF00FFu;
    w[i + 1] ^= t;
    w[i] ^= t << 8;
  }
  static const int pairs2[4] = {0, 1, 4, 5};
  for (int i : pairs2) {
    uint64_t t = ((w[i] >> 16) ^ w[i + 2]) & 0x0000FFFF0000FFFFu;
    w[i + 2] ^= t;
    w[i] ^= t << 16;
  }
  for (int i = 0; i < 4; i++) {
    uint64_t t = ((w[i] >> 32) ^ w[i + 4]) & 0x00000000FFFFFFFFu;
    w[i + 4] ^= t;
    w[i] ^= t << 32;
  }
}

}  // namespace

void panel_samplewords(const uint8_t *mem, uint32_t addr, uint8_t mode, uint8_t *s) {
  uint8_t tmp[1024];
  const uint8_t *p = plane(mem, addr, tmp);
  if (mode == PANEL_GREY) {                   // row layout: row y, byte b at 1023 - 16 y - b
    for (uint32_t i = 0; i < 1024; i += 8) {  // the plane reversed, a word at a time
      uint64_t w = reversed8(p + 1016 - i);
      std::memcpy(s + i, &w, 8);
    }
  } else {
    // Column layout: band b (8 columns) of 64 bytes, row y at 64 (15 - b)
    // + 63 - y. Read backwards, the plane is 16 rows (b) of 64 bytes (y):
    // the sample is its transpose, done 8 x 8 bytes at a time.
    for (uint32_t bb = 0; bb < 16; bb += 8)
      for (uint32_t yy = 0; yy < 64; yy += 8) {
        uint64_t w[8];
        for (uint32_t k = 0; k < 8; k++) w[k] = reversed8(p + 1016 - 64 * (bb + k) - yy);
        transpose8(w);
        for (uint32_t j = 0; j < 8; j++) std::memcpy(s + 16 * (yy + j) + bb, &w[j], 8);
      }
  }
}

#ifdef __SSE2__

namespace {

// Plane p reversed into s, 16 bytes at a time by a byte shuffle, where the
// processor has one (SSSE3; run-time test, since SSE2 alone is assumed).
[[gnu::target("ssse3")]] void reversedshuffle(const uint8_t *p, uint8_t *s) {
  const __m128i back = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i *from = reinterpret_cast<const __m128i *>(p);
  __m128i *to = reinterpret_cast<__m128i *>(s);
  for (int i = 0; i < 64; i += 4) {  // four at a time
    __m128i x0 = _mm_loadu_si128(from + 63 - i), x1 = _mm_loadu_si128(from + 62 - i);
    __m128i x2 = _mm_loadu_si128(from + 61 - i), x3 = _mm_loadu_si128(from + 60 - i);
    _mm_storeu_si128(to + i, _mm_shuffle_epi8(x0, back));
    _mm_storeu_si128(to + i + 1, _mm_shuffle_epi8(x1, back));
    _mm_storeu_si128(to + i + 2, _mm_shuffle_epi8(x2, back));
    _mm_storeu_si128(to + i + 3, _mm_shuffle_epi8(x3, back));
  }
}

// One round of the 16 x 16 byte transpose: row i of `from` interleaved
// with row i + 8 into rows 2 i and 2 i + 1 of `to`. A round turns the
// element index (row bits, column bits) left by one bit, so four rounds
// swap the row and the column: byte c of row i changes places with byte i
// of row c.
[[gnu::always_inline]] inline void interleave(const __m128i from[16], __m128i to[16]) {
  for (int i = 0; i < 8; i++) {
    to[2 * i] = _mm_unpacklo_epi8(from[i], from[i + 8]);
    to[2 * i + 1] = _mm_unpackhi_epi8(from[i], from[i + 8]);
  }
}

void transpose16(__m128i r[16]) {
  __m128i t[16];
  interleave(r, t);
  interleave(t, r);
  interleave(r, t);
  interleave(t, r);
}

}  // namespace

void panel_sampleat(const uint8_t *mem, uint32_t addr, uint8_t mode, uint8_t *s) {
  uint8_t tmp[1024];
  const uint8_t *p = plane(mem, addr, tmp);
  auto load = [](const uint8_t *q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
  };
  auto store = [](uint8_t *q, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i *>(q), x); };
  if (mode == PANEL_GREY) {
    if (cpu_ssse3())
      reversedshuffle(p, s);
    else
      panel_samplewords(p, 0, mode, s);  // p holds the plane in one piece
    return;
  }
  // Row b of the transpose's input holds bytes y = yy + 15 - j of band b
  // at j, read forwards from 64 (15 - b) + 48 - yy; so its output row j is
  // sample row yy + 15 - j, bands 0 to 15.
  for (uint32_t yy = 0; yy < 64; yy += 16) {
    __m128i r[16];
    for (uint32_t b = 0; b < 16; b++) r[b] = load(p + 64 * (15 - b) + 48 - yy);
    transpose16(r);
    for (uint32_t j = 0; j < 16; j++) store(s + 16 * (yy + 15 - j), r[j]);
  }
}

#else

void panel_sampleat(const uint8_t *mem, uint32_t addr, uint8_t mode, uint8_t *s) {
  panel_samplewords(mem, addr, mode, s);
}

#endif

namespace {

// A text-mode sample this process made into a slot: the plane's bytes it
// was made of, where they were, and the sample itself. While the plane
// and the slot both hold what they held then, the sample is made again by
// comparing 2 KiB instead of transposing 1 (a program waiting in text
// mode, the runtime's start among them, samples one still screen).
struct textsample {
  bool made;
  uint32_t addr;
  uint8_t plane[1024], sample[1024];
};
textsample lasttext[2];

}  // namespace

void panel_sample(const uint8_t *mem, hwpage *hw) {
  uint8_t slot = uint8_t((hw->newest & 1) ^ 1);  // whatever the page holds, one of the two
  uint32_t addr = (PANEL_BASE + hw->dispstart) & MEMMASK;
  hw->newest = slot;
  if (hw->panelmode == PANEL_GREY) {
    panel_sampleat(mem, addr, PANEL_GREY, hw->sample[slot]);
    return;
  }
  uint8_t tmp[1024];
  const uint8_t *p = plane(mem, addr, tmp);
  textsample &t = lasttext[slot];
  if (t.made && t.addr == addr && std::memcmp(t.plane, p, 1024) == 0 &&
      std::memcmp(t.sample, hw->sample[slot], 1024) == 0)
    return;
  panel_sampleat(p, 0, PANEL_TEXT, hw->sample[slot]);  // p holds the plane in one piece
  t.made = true;
  t.addr = addr;
  std::memcpy(t.plane, p, 1024);
  std::memcpy(t.sample, hw->sample[slot], 1024);
}

uint8_t panel_shade(int dark, uint8_t contrast) {
  int level = (int(contrast) - int(CONTRAST_MIN)) / 2;
  if (level < 0) level = 0;
  if (level > 22) level = 22;
  int ink = 128 + 5 * level;  // how much light a fully dark dot takes away
  return uint8_t(255 - ink * dark / 2);
}

namespace {

// Byte k of spread[v] is bit 7 - k of v: the eight dots of a sample byte,
// leftmost first, one a byte.
struct spreadtable {
  uint64_t v[256];
  constexpr spreadtable() : v() {
    for (int i = 0; i < 256; i++)
      for (int k = 0; k < 8; k++)
        if (i & (0x80 >> k)) v[i] |= uint64_t(1) << (8 * k);
  }
};
constexpr spreadtable spread;

}  // namespace

namespace {

// The blend of samples a and b at contrast c into out (PANEL_H x PANEL_W).
void blendinto(const uint8_t *a, const uint8_t *b, uint8_t c, uint8_t *out) {
  const uint64_t ones = 0x0101010101010101u;
  uint64_t shade0 = ones * panel_shade(0, c), shade1 = ones * panel_shade(1, c),
           shade2 = ones * panel_shade(2, c);
  for (int i = 0; i < PANEL_H * PANEL_W / 8; i++) {   // eight dots at a time
    uint64_t dark = spread.v[a[i]] + spread.v[b[i]];  // 0, 1 or 2 in each byte
    uint64_t one = (dark & ones) * 0xFF, two = ((dark >> 1) & ones) * 0xFF;
    uint64_t px = (shade0 & ~(one | two)) | (shade1 & one) | (shade2 & two);
    static_assert(std::endian::native == std::endian::little, "byte k of a word is dot k");
    std::memcpy(out + 8 * i, &px, 8);
  }
}

}  // namespace

void panel_blend(const uint8_t *mem, hwpage *hw) {
  blendinto(hw->sample[0], hw->sample[1], mem[LIN_CONTRAST], &hw->blend[0][0]);
  hw->blendseq++;
}

void panel_still(const uint8_t *mem, const hwpage *hw, uint8_t lum[PANEL_H][PANEL_W]) {
  uint8_t a[1024], b[1024];
  if (hw->panelmode == PANEL_GREY) {
    panel_sampleat(mem, LIN_SCREEN, PANEL_GREY, a);
    panel_sampleat(mem, LIN_SCREEN + 0x800, PANEL_GREY, b);
  } else {
    panel_sampleat(mem, PANEL_BASE + hw->dispstart, PANEL_TEXT, a);
    std::memcpy(b, a, sizeof b);
  }
  blendinto(a, b, mem[LIN_CONTRAST], &lum[0][0]);
}

namespace {

const uint8_t *const *screenplanes(const uint8_t *mem, const uint8_t *planes[3]) {
  for (uint32_t k = 0; k < 3; k++) planes[k] = mem + LIN_SCREEN + 0x800 * k;
  return planes;
}

}  // namespace

uint32_t panel_crc(const uint8_t *mem, uint8_t *keep) {
  const uint8_t *planes[3];
  uint8_t *copies[3] = {keep, keep + 1024, keep + 2048};
  return crc32_of(0, screenplanes(mem, planes), 3, 1024, keep ? copies : nullptr);
}

bool panel_asbefore(const uint8_t *mem, const uint8_t *keep) {
  const uint8_t *planes[3];
  const uint8_t *copies[3] = {keep, keep + 1024, keep + 2048};
  return crc32_same(screenplanes(mem, planes), 3, 1024, copies);
}

int panel_pngof(const uint8_t lum[PANEL_H][PANEL_W], const char *path, int scale) {
  if (scale < 1 || scale > 16) return -1;
  static uint8_t pix[PANEL_H * 16 * PANEL_W * 16];
  int w = PANEL_W * scale, h = PANEL_H * scale;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) pix[y * w + x] = lum[y / scale][x / scale];
  return png_write(path, pix, w, h, PNG_GREY);
}

int panel_png(const hwpage *hw, const char *path, int scale) {
  return panel_pngof(hw->blend, path, scale);
}
