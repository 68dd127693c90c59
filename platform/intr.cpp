// intr.cpp: the interrupt table, host handlers under far pointers, and the
// system's own handlers in the ROM segment.
//
// A program's handlers are registered under far pointers in a segment of its
// own (E000h + a hash of the program's name), one 16-byte slot a handler, so
// a vector still holding a handler of a program that has ended does not
// reach a handler of the next program. Such a stray vector, or any far
// pointer nothing is registered under, acts as a bare return (IRET): the
// device carries on, and the count in the hardware page records it.
#include <cstring>
#include <unistd.h>

#include "internal.h"
#include "plat.h"

namespace pixplat {

constexpr int MAXISR = 64;
static isrfn isrs[MAXISR];
static int nisr = 0;
static uint16_t isrseg = 0;

static uint16_t programsegment() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n < 0) n = 0;
  path[n] = 0;
  const char *name = strrchr(path, '/');
  name = name ? name + 1 : path;
  uint32_t h = 2166136261u;  // FNV-1a over the program's file name
  for (const char *p = name; *p; p++) h = (h ^ uint8_t(*p)) * 16777619u;
  return uint16_t(0xE000u | (h & 0x0FFFu));
}

farptr rawvector(uint8_t n) {
  const uint8_t *m = mem + 4u * n;
  return MK_FP(uint16_t(m[2] | (m[3] << 8)), uint16_t(m[0] | (m[1] << 8)));
}

// The system's tick handler counts ticks in the BIOS data word pair at
// 0040:006C; the others return at once.
static void romhandler(uint16_t off) {
  if (off == ROM_TICK) {
    uint8_t *c = mem + 0x46C;
    uint32_t v = uint32_t(c[0] | (c[1] << 8) | (c[2] << 16)) | (uint32_t(c[3]) << 24);
    v++;
    for (int i = 0; i < 4; i++) c[i] = uint8_t(v >> (8 * i));
  }
}

void dispatch(farptr h) {
  if (FP_SEG(h) == ROMSEG) {
    romhandler(FP_OFF(h));
    return;
  }
  if (FP_SEG(h) == isrseg && isrseg != 0) {
    uint16_t off = FP_OFF(h);
    int i = off / 16 - 1;
    if (off % 16 == 0 && i >= 0 && i < nisr) {
      isrs[i]();
      return;
    }
  }
  hw->strayisr++;
}

}  // namespace pixplat

using namespace pixplat;

farptr isr(isrfn fn) {
  if (!isrseg) isrseg = programsegment();
  for (int i = 0; i < nisr; i++)
    if (isrs[i] == fn) return MK_FP(isrseg, uint16_t(16 * (i + 1)));
  if (nisr == MAXISR) return MK_FP(ROMSEG, ROM_IRET);
  isrs[nisr++] = fn;
  return MK_FP(isrseg, uint16_t(16 * nisr));
}

farptr getvect(uint8_t n) {
  step(COST_ACCESS);
  return rawvector(n);
}

void setvect(uint8_t n, farptr h) {
  step(COST_ACCESS);
  uint8_t *m = mem + 4u * n;
  m[0] = uint8_t(FP_OFF(h));
  m[1] = uint8_t(FP_OFF(h) >> 8);
  m[2] = uint8_t(FP_SEG(h));
  m[3] = uint8_t(FP_SEG(h) >> 8);
}

// PUSHF; CALL FAR: the handler runs with the flags as they are, and its
// IRET puts them back.
void callisr(farptr h) {
  step(COST_ACCESS);
  sig_atomic_t f = iflag;
  dispatch(h);
  iflag = f;
}
