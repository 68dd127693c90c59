// A model of the balloon game written from its rules, and a renderer of the
// back buffer it must produce, for tests that compare a real run with what
// the rules say the screen shows frame by frame.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/game/sprites.h"

namespace model {

// ---- planes in the row layout --------------------------------------------
struct Planes {
  std::array<uint8_t, 3 * 1024> b{};  // plane k at 1024 k
  bool operator==(const Planes &o) const { return b == o.b; }
};

inline int byteof(int x, int y) { return 1023 - 16 * y - x / 8; }
inline bool dot(const Planes &p, int k, int x, int y) {
  return p.b[size_t(1024 * k + byteof(x, y))] & (0x80 >> (x % 8));
}
inline void setbits(Planes &p, int x, int y, int b0, int b1, int b2) {
  int i = byteof(x, y);
  uint8_t m = uint8_t(0x80 >> (x % 8));
  const int bit[3] = {b0, b1, b2};
  for (int k = 0; k < 3; k++) {
    uint8_t &v = p.b[size_t(1024 * k + i)];
    v = uint8_t(bit[k] ? v | m : v & ~m);
  }
}

// Colours 1 to 4 by parity of x + y (even, odd), planes 0 / 1 / 2.
inline void putpixel(Planes &p, int x, int y, int c) {
  static const int even[5][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}};
  static const int odd[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
  const int *v = (x + y) % 2 ? odd[c] : even[c];
  setbits(p, x, y, v[0], v[1], v[2]);
}

// One sprite string at (x, y), x and y already the bytes g.sprite passes on.
inline void blit(Planes &p, int x, int y, const sprites::bytes &s) {
  int xx = int16_t(x - int8_t(s[0]));
  int yy = int8_t(uint8_t(y - s[1]));
  int h = s[2];
  size_t at = 3;
  while (at < s.size() && s[at] != 0) {
    uint8_t w = s[at++];
    bool narrow = w <= 8 || w >= 128;
    int cols = narrow ? 8 : 16;
    for (int r = 0; r < h; r++) {
      uint32_t e[3];
      for (int k = 0; k < 3; k++)
        e[k] = narrow ? s[at + size_t(3 * r + k)]
                      : uint32_t(s[at + size_t(6 * r + 2 * k)] | s[at + size_t(6 * r + 2 * k + 1)]
                                                                     << 8);
      for (int c = 0; c < cols; c++) {
        int bit = cols - 1 - c;
        int e0 = (e[0] >> bit) & 1, e1 = (e[1] >> bit) & 1, e2 = (e[2] >> bit) & 1;
        int X = xx + c, Y = yy + r;
        if (!(e0 | e1 | e2) || X < 0 || X > 127 || Y < 0 || Y > 63) continue;
        if (narrow)
          setbits(p, X, Y, !e2, e0, e1);
        else
          setbits(p, X, Y, !e0, e1, e2);
      }
    }
    if (narrow) break;
    at += size_t(6 * h);
    xx += 16;
  }
}

inline void text(Planes &p, int x, int y, const std::string &t) {
  for (char c : t) {
    sprites::bytes g = sprites::glyph(c);
    if (!g.empty()) blit(p, x, y, g);
    x += 5;
  }
}

inline std::string num(int v) { return std::to_string(v); }

// ---- screens ----------------------------------------------------------------
inline void frame(Planes &p) {
  for (int i = 1; i <= 128; i++) putpixel(p, i - 1, 0, 3), putpixel(p, i - 1, 63, 3);
  for (int i = 1; i <= 63; i++) putpixel(p, 127, i - 1, 3), putpixel(p, 0, i - 1, 3);
}

inline Planes greymode() {
  Planes p;
  text(p, 1, 1, "greymode");
  return p;
}

inline Planes titleback() {
  Planes p;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 128; x++) putpixel(p, x, y, 1);
  frame(p);
  return p;
}

inline Planes title(int level) {
  Planes p = titleback();
  text(p, 40, 30, "DEMARRER");
  text(p, 40, 40, "NIVEAU");
  text(p, 5, 55, "DEVELOPPE PAR ZOL");
  text(p, 70, 40, num((level - 15) / 5));
  return p;
}

inline Planes playback() {
  Planes p;
  frame(p);
  for (int i = 1; i <= 63; i++) putpixel(p, 97, i - 1, 3);
  text(p, 100, 10, "SCORE:");
  text(p, 100, 30, "F1:");
  text(p, 100, 36, "QUIT");
  return p;
}

inline Planes endscreen(int score) {
  Planes p;
  text(p, 10, 30, "SCORE:");
  text(p, 50, 30, num(score));
  return p;
}

// ---- the game -----------------------------------------------------------------
// g.random(m) with the three random ports holding a, b, c.
inline int random(uint8_t a, uint8_t b, uint8_t c, int m) {
  uint32_t s = 10u * a + b + c;
  s = s * 1103515245u + 12345u;
  return int(((s >> 16) * uint32_t(m)) >> 16);
}

struct Keys {
  bool left = false, right = false, up = false, down = false, validate = false;
};

// One shown frame: what the refresh of that pass copied to the screen.
struct Shown {
  bool hit;          // the burst balloon alone
  int score;         // the score drawn
  int level;         // level after the pass
  int bx[5], by[5];  // the balloons as drawn
  int aimx, aimy;    // the crosshair as drawn
};

struct Game {
  int aimx = 70, aimy = 32, tick = 0;
  int bx[5] = {60, 40, 20, 1, 80};
  int by[5] = {40, 20, 60, 40, 60};
  int bspeed[5] = {-15, -15, -15, -15, -15};
  int bacc[5] = {0, 0, 0, 0, 0};
  int A = 1, level = 20, rnd = 0;
  int randval = 0;  // what g.random(6) gives with the run's fixed ports

  void dess() {
    rnd = randval;
    bspeed[0] = -15 - level - rnd;
    bspeed[1] = -15 + rnd - level;
    bspeed[2] = -15 - level;
    bspeed[3] = -15 + rnd - level;
    bspeed[4] = -15 - rnd - level;
  }

  // One pass of the play loop after its quit test; returns the screen the
  // refresh shows and fills *out with it.
  Shown pass(const Keys &k, Planes *out) {
    static const int home[5] = {60, 40, 20, 1, 80};
    for (int i = 0; i < 5; i++)
      if (by[i] < -20) {
        A = 1;
        by[i] = 70;
        break;
      }
    if (k.left) aimx -= 2;
    if (k.right) aimx += 2;
    if (k.up) aimy -= 2;
    if (k.down) aimy += 2;
    Planes p = playback();
    for (int i = 0; i < 5; i++) blit(p, uint8_t(bx[i]), uint8_t(by[i]), sprites::balloon());
    blit(p, uint8_t(aimx - 1), uint8_t(aimy - 1), sprites::aim());
    text(p, 100, 15, num(A));
    Shown s{false, A, 0, {}, {}, aimx, aimy};
    for (int i = 0; i < 5; i++) s.bx[i] = bx[i], s.by[i] = by[i];
    if (k.validate)
      for (int i = 0; i < 5; i++)
        if (bx[i] < aimx && aimx < bx[i] + 16 && by[i] < aimy && aimy < by[i] + 16) {
          p = Planes{};
          blit(p, uint8_t(bx[i]), uint8_t(by[i]), sprites::pop());
          by[i] = 70;
          bx[i] = home[i];
          s.hit = true;
          break;
        }
    if (++tick == 10) {
      tick = 1;
      A++;
    }
    if (A > 100) {
      tick = 1;
      A = 0;
      level += 10;
      dess();
    }
    s.level = level;
    for (int i = 0; i < 5; i++) bacc[i] += bspeed[i];
    for (int i = 0; i < 5; i++)
      if (bacc[i] < -100) {
        by[i]--;
        bacc[i] += 100;
      }
    if (out) *out = p;
    return s;
  }
};

// CRC-32 (the zlib polynomial) of a byte range.
inline uint32_t crc32(const uint8_t *d, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    c ^= d[i];
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}
inline uint32_t crc(const Planes &p) { return crc32(p.b.data(), p.b.size()); }

}  // namespace model
