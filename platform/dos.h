// dos.h: the device as its programs see it.
//
// `launcher` and `PIXVM` reach the handheld only through these calls: real-mode
// memory, I/O ports, the interrupt table, the halt instruction and the few
// DOS, BIOS and system services they use. On Linux the calls act on the shared
// device image (device/); on the handheld they would be the compiler's own
// library. Every call may deliver pending ticks first, so interrupt handlers
// run "between two instructions" as they do on the device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cost.h"
#include "platform/hostchan.h"

// ---- far pointers ---------------------------------------------------------
// A far pointer packs segment (high word) and offset (low word).
using farptr = uint32_t;

constexpr farptr MK_FP(uint16_t seg, uint16_t off) { return (uint32_t(seg) << 16) | off; }
constexpr uint16_t FP_SEG(farptr p) { return uint16_t(p >> 16); }
constexpr uint16_t FP_OFF(farptr p) { return uint16_t(p & 0xFFFFu); }
// Linear address of seg:off, wrapped at 1 MiB as the real-mode machine does.
constexpr uint32_t FP_LIN(uint16_t seg, uint16_t off) {
  return ((uint32_t(seg) << 4) + off) & 0xFFFFFu;
}

// ---- the platform's core (used by the inline calls below) -----------------
// The image's 1 MiB memory is mapped twice back to back at pixplat::mem, so
// mem + lin is valid for any lin < 1 MiB and any length up to 1 MiB, and a
// run past the top wraps to address 0 as the machine does. Every call adds
// its cost to the device clock; when the clock reaches pixplat::due (the next
// tick, key event or pace check; 0 before the image is opened) the slow path
// runs: it opens the image on first use and delivers what is due.
namespace pixplat {
extern uint8_t *mem;
extern uint64_t now;  // device time, ns
extern uint64_t due;
[[gnu::cold]] void slow();
inline void step(uint32_t cost) {
  now += cost;
  if (__builtin_expect(now >= due, 0)) slow();
}
// For a run of accesses made at once: when cost, added step by step, would
// stay below due, it is added here in one go and true is returned, and the
// caller makes the run through mem directly, with the clock and memory just
// as a call per access leaves them (none of those calls would take the slow
// path). Otherwise nothing is charged and the caller goes call by call.
// The writes made through mem after it reach no screen plane (the planes
// are marked by the platform's own writes alone, below).
inline bool runahead(uint64_t cost) {
  if (now + cost >= due) return false;
  now += cost;
  return true;
}
// Set by each write of the platform's that may have reached screen plane
// 0, 1 or 2 (at 0x1A200 + 0x800 k, 1 KiB each), after the write; the tick
// clears it. While it is clear the planes are as the last tick saw them,
// and a report need not compare them.
extern uint8_t drawn;
inline void markbyte(uint32_t lin) {
  uint32_t d = lin - 0x1A200u;  // from plane 0; a back plane lies above each screen plane
  if (d < 0x1400u && (d & 0x400u) == 0) drawn = 1;
}
void markrange(uint32_t lin, uint32_t n);  // n bytes from lin, wrapping at 1 MiB
}  // namespace pixplat

// ---- memory ---------------------------------------------------------------
// Every address wraps at 1 MiB; nothing outside the device's memory is reachable.
// A word at offset FFFFh takes its high byte from offset 0 of the same
// segment, as the 16-bit processor does.
inline uint8_t peekb(uint16_t seg, uint16_t off) {
  pixplat::step(COST_ACCESS);
  return pixplat::mem[FP_LIN(seg, off)];
}
inline void pokeb(uint16_t seg, uint16_t off, uint8_t v) {
  pixplat::step(COST_ACCESS);
  pixplat::mem[FP_LIN(seg, off)] = v;
  pixplat::markbyte(FP_LIN(seg, off));
}
inline uint16_t peek(uint16_t seg, uint16_t off) {  // little-endian word
  pixplat::step(COST_ACCESS);
  const uint8_t *m = pixplat::mem;
  return uint16_t(m[FP_LIN(seg, off)] | (m[FP_LIN(seg, uint16_t(off + 1))] << 8));
}
inline void poke(uint16_t seg, uint16_t off, uint16_t v) {
  pixplat::step(COST_ACCESS);
  uint8_t *m = pixplat::mem;
  m[FP_LIN(seg, off)] = uint8_t(v);
  m[FP_LIN(seg, uint16_t(off + 1))] = uint8_t(v >> 8);
  pixplat::markbyte(FP_LIN(seg, off));
  pixplat::markbyte(FP_LIN(seg, uint16_t(off + 1)));
}
// Block move of n bytes between two far addresses (memmove semantics).
void movedata(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint32_t n);
// Fills n bytes from seg:off with the 16-bit pattern w (low byte first); an
// odd n ends with the low byte.
void fillword(uint16_t seg, uint16_t off, uint32_t n, uint16_t w);
// A host view of n bytes (n <= 1 MiB) from linear address lin, wrapping at
// 1 MiB like the machine (the view may run on past the wrap). For code that
// reads or writes device memory in bulk: the lua_load reader, the planes.
// Writes through a view of a screen plane come before the next call here.
uint8_t *farmem(uint32_t lin, uint32_t n);
// Whether the n host bytes from p overlap device memory (either mapping).
inline bool indevmem(const void *p, size_t n) {
  uintptr_t from = reinterpret_cast<uintptr_t>(p), dev = reinterpret_cast<uintptr_t>(pixplat::mem);
  return from < dev + (uintptr_t(2) << 20) && from + n > dev;
}

// ---- I/O ports ------------------------------------------------------------
// Besides the handheld's own ports, the simulated machine has one that
// reads the flags the host set for this run, at no cost in device time (a
// write to it is kept, as at every other port, but reads give the flags):
constexpr uint16_t PORT_RUNFLAGS = 0xE0;
// The runtime's fixed waits (before the script, after an error) pass at
// once; a script error also writes the Lua traceback to the host's
// standard error; strict mode says the calls the device ignores.
// An inspector watches: the program's state reaches pixdev (hc_onstate).
enum : uint8_t {
  RUNFLAG_NOWAIT = 1,
  RUNFLAG_TRACEBACK = 2,
  RUNFLAG_STRICT = 4,
  RUNFLAG_INSPECT = 8
};

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t v);
void outport(uint16_t port, uint16_t v);  // low byte to port, high byte to port + 1

// ---- interrupts -----------------------------------------------------------
// Interrupt handlers are host functions registered under far pointers, so the
// vector table at 0000:0000 holds real far pointers: a vector read back is the
// value written, and a saved vector can be chained to.
using isrfn = void (*)();
farptr isr(isrfn fn);               // the far pointer under which fn runs
farptr getvect(uint8_t n);          // reads vector n from the table
void setvect(uint8_t n, farptr h);  // writes both halves of vector n
void callisr(farptr h);             // runs h as an interrupt (flags pushed first)
void disable();                     // CLI: ticks are held until enable()
void enable();                      // STI
void halt();                        // HLT: waits for the next interrupt

// ---- stop requests --------------------------------------------------------
// A stop asked of the program (pixdev's stop signals, its --timeout, the
// --until time in real time) is honoured at the program's next safe point:
// a halt, a read of the key matrix, an exec, or stopcheck(). Code that can
// run long without reaching one, such as a script interpreter's loop, names
// a handler with onstop: the platform calls it when the stop is asked for,
// from within a signal's handler, so it may only note the request by
// async-signal-safe means (it runs at once when a stop is already asked
// for); the code then calls stopcheck() at its own next safe point.
void onstop(isrfn fn);  // nullptr: no handler
void stopcheck();       // the program ends here when a stop was asked for

// ---- services -------------------------------------------------------------
struct WORDREGS {
  uint16_t ax, bx, cx, dx, si, di, cflag;
};
struct BYTEREGS {
  uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union REGS {
  WORDREGS x;
  BYTEREGS h;
};
// Software interrupt intno with the registers of in; results in out.
// Provided: int 10h AH=02h (cursor: BH page, DH row, DL column),
// int 21h AH=2Ch (time of day: CH hour, CL minutes, DH seconds, DL hundredths),
// int 7Ch AH=22h (contrast one step: BL=0 up, BL=1 down; keeps 0040:00E5),
// int 15h AH=86h (wait CX:DX microseconds; the simulated machine passes the
// wait at once, device time moved on by it and what falls due delivered as
// a halt does; the call costs only the time it waits).
// Returns out->x.ax.
int int86(int intno, REGS *in, REGS *out);

// Replaces the calling program with the one at DOS path "X:\NAME.EXE"
// (resolved through the drive table); argv[0] should be that path. Returns
// -1 only when the program cannot be started.
int dosexec(const char *path, char *const argv[]);

// The text console: standard output and standard error of the device.
// What is written is drawn on screen page 0 and passed on to the host.
int conout(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int conerr(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- the host channel (platform/hostchan.h) ---------------------------------
// None of these costs device time or delivers a tick; -1 means the run has
// no channel, or pixdev closed it.
// Sends the packet of n bytes at p (its kind first). Never waits: -1 also
// when the channel has no room for it.
int hc_send(const void *p, uint32_t n);
// Receives one packet into buf (cap >= HC_MAX): its length; 0 when none is
// waiting and wait is false. With wait, waits for one while device time
// stands still (in real time the host time spent is not counted and no
// tick comes); a stop request meanwhile ends the program as at a halt.
int hc_recv(void *buf, uint32_t cap, bool wait);
// Holds device time still (on) or lets it run again (off), as hc_recv's
// wait does, for a stop that spans several waits (a debugger's).
void hc_hold(bool on);
// From now on fn runs whenever a packet arrives, in a signal handler: it
// may only do what is safe there (lua_sethook, say).
void hc_notify(void (*fn)());
// Gives the platform the function that tells the program's own state into
// s (null: the program has none). The platform calls it outside any signal
// handler, at a call the program makes after a tick: at the tick of a
// dump, and, while pixdev asks for it (RUNFLAG_INSPECT), at most once a
// tick, sending pixdev what changed (HC_MODE, HC_HEAP, HC_SLOTS). s's
// pointers need hold only until fn's caller returns.
void hc_onstate(void (*fn)(hcstate *s));
