// intr.cpp: the interrupt table, host handlers under far pointers, and the
// system's own handlers in the ROM segment.
//
// A program's handlers are registered under far pointers in a segment of its
// own, one 16-byte slot a handler. The segment is E000h + the program's start
// number on this image (modulo 4096), so a vector still holding a handler of
// a program that has ended never reaches a handler of the next program, even
// when that is the same program again, whose handlers take the same slots.
// Such a stray vector, or any far pointer nothing is registered under, acts
// as a bare return (IRET): the device carries on, and the count in the
// hardware page records it.
#include <atomic>

#include "platform/internal.h"
#include "platform/plat.h"

namespace pixplat {

constexpr int MAXISR = 64;

namespace {

isrfn isrs[MAXISR];
// A tick may dispatch between any two instructions of isr(): the slot is
// filled before the count that makes it reachable.
volatile sig_atomic_t nisr = 0;
uint16_t isrseg = 0;

uint16_t programsegment() { return uint16_t(0xE000u | (startnumber() & 0x0FFFu)); }

}  // namespace

farptr rawvector(uint8_t n) {
  const uint8_t *m = mem + 4u * n;
  return MK_FP(uint16_t(m[2] | (m[3] << 8)), uint16_t(m[0] | (m[1] << 8)));
}

namespace {

// The system's tick handler counts ticks in the BIOS data word pair at
// 0040:006C; the others return at once.
void romhandler(uint16_t off) {
  if (off == ROM_TICK) {
    uint8_t *c = mem + 0x46C;
    uint32_t v = uint32_t(c[0] | (c[1] << 8) | (c[2] << 16)) | (uint32_t(c[3]) << 24);
    v++;
    for (int i = 0; i < 4; i++) c[i] = uint8_t(v >> (8 * i));
  }
}

}  // namespace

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
  ensure();
  if (!isrseg) isrseg = programsegment();
  for (int i = 0; i < nisr; i++)
    if (isrs[i] == fn) return MK_FP(isrseg, uint16_t(16 * (i + 1)));
  if (nisr == MAXISR) return MK_FP(ROMSEG, ROM_IRET);
  int i = nisr;
  isrs[i] = fn;
  std::atomic_signal_fence(std::memory_order_release);
  nisr = i + 1;
  return MK_FP(isrseg, uint16_t(16 * (i + 1)));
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
