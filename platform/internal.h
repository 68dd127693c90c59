// internal.h: what the platform's files share.
#pragma once

#include <csignal>
#include <cstdint>

#include "device/image.h"
#include "device/inspect.h"
#include "platform/dos.h"

namespace pixplat {
extern hwpage *hw;
extern volatile sig_atomic_t iflag;  // the processor's interrupt flag
extern volatile sig_atomic_t inisr;  // a tick's handler chain is running
extern bool tool;

#define TICKSIG (SIGRTMIN + 2)

void ensure();  // opens the image on first use
// Installs fn for sig, nothing held while it runs; interrupted system calls
// restart.
void sethandler(int sig, void (*fn)(int));
uint32_t startnumber();  // this program's start number on the image (0: a tool)

// SIGTERM, SIGINT or SIGHUP ask the program to stop. It stops at the next
// point where it holds nothing half-done: a halt, a read of the key matrix,
// an exec; in real time also STOP_GRACE_NS of device time after the request
// (in virtual time pixdev's own wall-clock wait bounds it).
extern volatile sig_atomic_t stopreq;
constexpr uint64_t STOP_GRACE_NS = 1000000000;
[[gnu::cold, noreturn]] void stopnow();  // ends the program as a stop signal would
inline void stoppoint() {                // stops the program here if a stop is asked for
  if (__builtin_expect(stopreq != 0, 0) && !inisr && !tool) stopnow();
}
farptr rawvector(uint8_t n);  // vector n, read without cost
void dispatch(farptr h);      // runs the handler at h (no flags change)
// Device time stands still from holdclock to releaseclock (hostchan.cpp's
// waits): no tick comes, and in real time the host time between is dropped.
void holdclock();
void releaseclock();
// Moves device time on by ns at once, as a wait of that length would (in
// real time the pace follows, so nothing sleeps it off), delivering what
// falls due as a halt does.
void advance(uint64_t ns);
// The inspector (progstate.cpp), at each tick while hw->inspect is set
// (safe in a signal handler): the frames counted, the program's own state
// marked due while pixdev asks for it (RUNFLAG_INSPECT), and in virtual
// time the dumps due written. statesend, from the program's own flow, sends
// what changed of the state since the last send.
extern volatile sig_atomic_t statedue;
void inspecttick();
void statesend();
}  // namespace pixplat

void hc_beforeexec();      // before an exec: the channel's notifications end
void plat_stoptimer();     // before an exec
void plat_restarttimer();  // after a failed exec
