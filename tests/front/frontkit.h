// frontkit.h: what the front-end tests and the window benchmark share
// besides the X session: waiting for a condition, shell command lines,
// reading the screen planes of a device image, and a script that draws a
// known picture on the display pages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <time.h>

#include "device/image.h"
#include "tests/support/testsupport.h"

inline void sleepms(int ms) {
  struct timespec ts {
    ms / 1000, long(ms % 1000) * 1000000L
  };
  nanosleep(&ts, nullptr);
}

// Polls cond every 50 ms for up to ms; its last result.
template <typename F>
bool eventually(int ms, F cond) {
  for (int t = 0; t < ms; t += 50) {
    if (cond()) return true;
    sleepms(50);
  }
  return cond();
}

// Runs a shell command line; what it wrote to standard output.
inline std::string shell(const std::string &cmd) { return runprog({"sh", "-c", cmd}).out; }

// Bytes as hex words, "1b 5b 41 ", for tmux's send-keys -H: what a
// terminal sends, byte for byte.
inline std::string hexbytes(const std::string &bytes) {
  std::string hex;
  for (unsigned char ch : bytes) {
    char b[4];
    snprintf(b, sizeof b, "%02x ", ch);
    hex += b;
  }
  return hex;
}

// How dark dot (x, y) of the screen is in an image file's bytes. Grey mode:
// how many of the two screen planes have it set (0, 1 or 2), planes in the
// row layout, dot in byte 1023 - 16 y - x / 8. Text mode: 0 or 2, plane 0 in
// the column layout, dot in byte 64 (15 - x / 8) + 63 - y. Mask 0x80 >> x % 8.
inline int screendark(const std::string &img, bool grey, int x, int y) {
  uint8_t mask = uint8_t(0x80 >> (x % 8));
  if (!grey) return 2 * ((uint8_t(img[LIN_SCREEN + 64 * (15 - x / 8) + 63 - y]) & mask) != 0);
  int n = 0;
  for (uint32_t plane : {LIN_SCREEN, LIN_SCREEN + 0x800u})
    n += (uint8_t(img[plane + 1023 - 16 * y - x / 8]) & mask) != 0;
  return n;
}

// The panel mode byte of an image file's bytes (-1 for a short file).
inline int panelmode(const std::string &img) {
  return img.size() == IMG_SIZE ? uint8_t(img[IMG_MEMSIZE + offsetof(hwpage, panelmode)]) : -1;
}

// Checks that a picture of the panel follows the screen planes of an image
// file's bytes: shade(x, y) has one value for each darkness, at least two
// darknesses show, and darker(a, b) holds for the shade of more planes
// against that of fewer. "" when it does, else what is wrong.
template <typename Shade, typename Darker>
std::string matchplanes(const std::string &img, bool grey, Shade shade, Darker darker) {
  if (img.size() != IMG_SIZE) return "no image";
  if (panelmode(img) != (grey ? PANEL_GREY : PANEL_TEXT))
    return grey ? "not in grey mode" : "not in text mode";
  long colour[3] = {-1, -1, -1};
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 128; x++) {
      int k = screendark(img, grey, x, y);
      long c = long(shade(x, y));
      if (colour[k] < 0) colour[k] = c;
      if (colour[k] != c)
        return "dot " + std::to_string(x) + "," + std::to_string(y) + " of darkness " +
               std::to_string(k) + " is not like the others";
    }
  int present = 0;
  for (long c : colour) present += c >= 0;
  if (present < 2) return "a blank screen";
  for (int k = 0; k < 2; k++)
    for (int j = k + 1; j < 3; j++)
      if (colour[k] >= 0 && colour[j] >= 0 && !darker(colour[j], colour[k]))
        return "darkness " + std::to_string(j) + " is not darker than " + std::to_string(k);
  return "";
}

// A script that draws a known picture on each kind of display page, in grey
// mode: a black box at dots x 0..39, y 0..19 on the screen planes (pages 0,
// 2 and 4), then, without a refresh, a box at x 59..99, y 29..49 on the
// back planes (pages 1, 3 and 5). g.pixl counts from 1 in buffered mode.
// Sprite slot 2 holds a 3 x 3 crosshair: one narrow strip of rows 40, E0,
// 40 in b0 and b1, black where set, transparent elsewhere.
inline const char *const KNOWN =
    "g.setcolor(0)\n"
    "g.fill(0)\n"
    "for y = 1, 20 do for x = 1, 40 do g.pixl(x, y, 4) end end\n"
    "g.refresh()\n"
    "g.fill(0)\n"
    "for y = 30, 50 do for x = 60, 100 do g.pixl(x, y, 4) end end\n"
    "g.state(2, '\\0\\0\\3\\3\\64\\64\\0\\224\\224\\0\\64\\64\\0\\0')\n"
    "while true do g.wait(10) end\n";

// Whether dot (x, y) of the crosshair in slot 2 is black (the others are
// transparent).
inline bool crossdark(int x, int y) { return (x == 1 && y <= 2) || (y == 1 && x <= 2); }

// Whether dot (x, y) of display page k is dark in the known picture.
inline bool knowndark(int k, int x, int y) {
  if (k % 2 == 0) return x < 40 && y < 20;
  return x >= 59 && x <= 99 && y >= 29 && y <= 49;
}

// Whether the known picture is drawn in an image file's bytes: the last
// dot of the back planes' box is set on page 1 and the one after it is
// not (row layout: dot (x, y) in byte 1023 - 16 y - x / 8).
inline bool knowndrawn(const std::string &img) {
  auto dot = [&](int x, int y) {
    return (uint8_t(img[LIN_SCREEN + 0x400 + 1023 - 16 * y - x / 8]) & (0x80 >> x % 8)) != 0;
  };
  return img.size() == IMG_SIZE && dot(99, 49) && !dot(100, 49);
}
