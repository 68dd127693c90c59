// clockwait.cpp: timed waits by the DOS time of day.
#include "runtime/host.h"

#include "platform/dos.h"

namespace {

constexpr int32_t HOUR = 360000;  // hundredths of a second in an hour
constexpr int32_t POLL = 6;       // last hundredths polled without halting

// Hundredths since the start of the hour; the hour itself is not used.
int32_t readclock() {
  REGS r{};
  r.h.ah = 0x2C;
  int86(0x21, &r, &r);
  return (int32_t(r.h.cl) * 60 + r.h.dh) * 100 + r.h.dl;
}

}  // namespace

void clockwait(uint16_t n) {
  int32_t target = 2 * int32_t(n);
  int32_t start = readclock();
  int32_t elapsed;
  do {
    // modulo one hour, so that a wait across the turn of an hour lasts its
    // full length
    elapsed = ((readclock() - start) % HOUR + HOUR) % HOUR;
    if (elapsed > target || target - elapsed > POLL) halt();
  } while (elapsed < target);
}

void fixedwait(uint16_t n) {
  if (inportb(PORT_RUNFLAGS) & RUNFLAG_NOWAIT) {
    // The BIOS wait, which the simulated machine passes at once: 2n
    // hundredths are 20000n microseconds.
    uint32_t us = 20000u * n;
    REGS r{};
    r.h.ah = 0x86;
    r.x.cx = uint16_t(us >> 16);
    r.x.dx = uint16_t(us);
    int86(0x15, &r, &r);
    return;
  }
  clockwait(n);
}
