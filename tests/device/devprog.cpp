// devprog.cpp: a device program for the tests, built on dos.h alone.
//
// The mode is argument 1 (or PIXTEST_MODE when started by pixdev --exec).
// Each mode prints what it saw on the console and ends with status 0 when
// the device behaved, 1 when it did not (with a line saying why).
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"

namespace {

int failures = 0;

void check(bool ok, const char *what) {
  if (!ok) {
    conout("FAIL %s\n", what);
    failures++;
  }
}

uint32_t bioticks() { return uint32_t(peek(0x40, 0x6C)) | (uint32_t(peek(0x40, 0x6E)) << 16); }

// Hundredths past the hour, by int 21h function 2Ch.
uint32_t hourcs(uint8_t *hour = nullptr) {
  REGS r;
  r.h.ah = 0x2C;
  int86(0x21, &r, &r);
  if (hour) *hour = r.h.ch;
  return (uint32_t(r.h.cl) * 60u + r.h.dh) * 100u + r.h.dl;
}

// A timed wait as the runtime makes it: halts between clock readings,
// elapsed time taken modulo one hour.
void wait(uint32_t cs) {
  uint32_t start = hourcs();
  for (;;) {
    uint32_t el = (hourcs() + 360000u - start) % 360000u;
    if (el >= cs) return;
    if (cs - el > 6) halt();
  }
}

// ---- vectors: save, install, chain, restore, with ticks held off ----------

volatile uint32_t mine = 0;
farptr saved = 0;

void myhandler() {
  mine = mine + 1;
  callisr(saved);
}

int vectors() {
  uint8_t v = peekb(0xC000, 0x000C) == 'A' ? 0x02 : 0x53;
  farptr before = getvect(v);
  disable();
  saved = getvect(v);
  setvect(v, isr(myhandler));
  enable();
  check(getvect(v) == isr(myhandler), "vector reads back the handler written");
  uint32_t b0 = bioticks();
  for (int i = 0; i < 10; i++) halt();
  check(mine >= 10, "handler runs on every tick");
  check(bioticks() - b0 >= 10, "chained system handler still counts ticks");

  disable();
  uint32_t held = mine;
  for (int i = 0; i < 40000; i++) (void)peekb(0, 0);  // 40 ms of device time
  check(mine == held, "no tick while interrupts are off");
  enable();
  // The held ticks come as one at enable. In real time a fresh tick may
  // also come before the count is read, when the host is slow to get here.
  uint32_t got = mine - held;
  check(got == 1 || got == 2, "the held tick comes at enable");

  disable();
  setvect(v, saved);
  enable();
  check(getvect(v) == before, "vector restored");
  uint32_t after = mine;
  for (int i = 0; i < 5; i++) halt();
  check(mine == after, "handler gone once restored");
  conout("vectors %s vector %02X\n", failures ? "bad" : "ok", v);
  return failures ? 1 : 0;
}

// ---- waits in device time -------------------------------------------------

int waitmode(uint32_t cs) {
  uint8_t h0, h1;
  uint32_t t0 = hourcs(&h0), b0 = bioticks();
  wait(cs);
  uint32_t t1 = hourcs(&h1), b1 = bioticks();
  conout("waited %u ticks from %02u:%05u to %02u:%05u\n", unsigned(b1 - b0), h0, unsigned(t0), h1,
         unsigned(t1));
  return 0;
}

// ---- exec -----------------------------------------------------------------

const uint32_t MARKLIN = 0x90000;

int exec1() {
  const char *mark = "MARK-EXEC";
  for (int i = 0; mark[i]; i++) pokeb(0x9000, uint16_t(i), uint8_t(mark[i]));
  wait(50);
  conout("exec1 ticks %u\n", unsigned(bioticks()));
  char a0[] = "A:\\devprog.exe";
  char a1[] = "exec2";
  char *argv[] = {a0, a1, nullptr};
  dosexec("A:\\DEVPROG.EXE", argv);
  conout("FAIL exec returned\n");
  return 1;
}

int exec2(const char *argv0) {
  char got[16] = {0};
  uint8_t *m = farmem(MARKLIN, 9);
  memcpy(got, m, 9);
  check(strcmp(got, "MARK-EXEC") == 0, "memory kept across exec");
  conout("exec2 argv0 %s ticks %u\n", argv0, unsigned(bioticks()));
  return failures ? 1 : 0;
}

int missingexec() {
  char a0[] = "A:\\NOSUCH.EXE";
  char *argv[] = {a0, nullptr};
  int rc = dosexec("A:\\NOSUCH.EXE", argv);
  conout("exec of a missing program gives %d\n", rc);
  return rc == -1 ? 0 : 1;
}

// ---- console ---------------------------------------------------------------

int console() {
  REGS r;
  r.h.ah = 0x02;
  r.h.bh = 0;
  r.h.dh = 2;
  r.h.dl = 3;
  int86(0x10, &r, &r);
  conout("I");
  conout("%s|%d|%%|\t|\r|%c%c\n", "tab", -42, 1, 0xFF);
  conerr("err: %s", "no newline");
  return 0;
}

int scroll() {
  for (int i = 0; i < 12; i++) conout("line %d\n", i);
  return 0;
}

// ---- report, determinism, stop ----------------------------------------------

// Changes screen plane 1 every 8 ticks, with values from the random ports.
int pattern() {
  for (int k = 0; k < 12; k++) {
    for (int i = 0; i < 8; i++) halt();
    uint8_t v = uint8_t(inportb(0x1D) ^ inportb(0x1E) ^ inportb(0x1F) ^ k);
    pokeb(0x1AA0, uint16_t(k), v);
  }
  return 0;
}

int forever() {
  for (;;) halt();
}

int transact();

// The pattern's changes, then "ready" and the transactions until stopped.
int patternready() {
  pattern();
  return transact();
}

int spin() {
  volatile unsigned n = 0;
  for (;;) n = n + 1;
}

// Says "ready", then computes for good: no halt, key read or exec, so a
// stop asked for never finds a safe point.
int readyspin() {
  conout("ready\n");
  return spin();
}

// ---- keys -----------------------------------------------------------------

// Prints each change of key "1" (row 2, column 1) with the tick it was seen at.
int keys() {
  uint8_t last = 0;
  uint32_t b0 = bioticks();
  while (bioticks() - b0 < 64) {
    outport(0x13, 1u << 2);
    uint8_t now = (inportb(0x13) & 0x40) ? 1 : 0;
    if (now != last) conout("key1 %s at tick %u\n", now ? "down" : "up", unsigned(bioticks() - b0));
    last = now;
  }
  return 0;
}

// Puts a handler under a far pointer nobody registers and takes ticks through it.
int stray() {
  uint8_t v = peekb(0xC000, 0x000C) == 'A' ? 0x02 : 0x53;
  farptr before = getvect(v);
  disable();
  setvect(v, MK_FP(0x1234, 0x5678));
  enable();
  for (int i = 0; i < 5; i++) halt();
  disable();
  setvect(v, before);
  enable();
  conout("alive after a stray vector\n");
  return 0;
}

// Hooks the tick vector with a handler that chains to the one it found and
// leaves it there across an exec of itself: the second run of the same
// program finds its predecessor's handler in the vector and chains to it.
int leavehook() {
  uint8_t v = peekb(0xC000, 0x000C) == 'A' ? 0x02 : 0x53;
  disable();
  saved = getvect(v);
  setvect(v, isr(myhandler));
  enable();
  for (int i = 0; i < 3; i++) halt();
  char a0[] = "A:\\devprog.exe";
  char a1[] = "rehook";
  char *argv[] = {a0, a1, nullptr};
  dosexec("A:\\DEVPROG.EXE", argv);
  return 1;
}

int rehook() {
  uint8_t v = peekb(0xC000, 0x000C) == 'A' ? 0x02 : 0x53;
  disable();
  saved = getvect(v);
  setvect(v, isr(myhandler));
  enable();
  check(saved != getvect(v), "the old handler's vector is not this run's handler");
  for (int i = 0; i < 10; i++) halt();
  check(mine >= 10, "handler runs on every tick");
  conout("rehook %s\n", failures ? "bad" : "ok");
  return failures ? 1 : 0;
}

// For ever: a change that takes 200 ms of device time with no halt, a
// mark at 9000:0100 set while it is under way, then a halt.
int transact() {
  conout("ready\n");
  for (;;) {
    pokeb(0x9000, 0x100, 1);
    for (int i = 0; i < 20000; i++) pokeb(0x9000, uint16_t(0x200 + (i & 0xFF)), uint8_t(i));
    pokeb(0x9000, 0x100, 0);
    halt();
  }
}

// Grey panel mode, plane 0 and 1 with a pattern: for the snapshot test.
void flipper() {
  static uint16_t w = 0;
  w ^= 0x800;
  outport(5, uint16_t(0xA200 + w));
  outportb(7, 1);
}

int grey() {
  for (int i = 0; i < 1024; i++) {
    pokeb(0x1A20, uint16_t(i), 0);
    pokeb(0x1AA0, uint16_t(i), 0);
  }
  // Row layout: dot (x, y) in byte 1023 - 16 y - x / 8. Top row dark in
  // both planes, row 1 dark in plane 0 only.
  for (int b = 0; b < 16; b++) {
    pokeb(0x1A20, uint16_t(1023 - b), 0xFF);
    pokeb(0x1AA0, uint16_t(1023 - b), 0xFF);
    pokeb(0x1A20, uint16_t(1023 - 16 - b), 0xFF);
  }
  uint8_t v = 0x53;
  disable();
  saved = getvect(v);
  setvect(v, isr(flipper));
  enable();
  outportb(4, 0x02);
  outportb(2, 0xDB);
  for (int i = 0; i < 20; i++) halt();
  disable();
  setvect(v, saved);
  enable();
  return 0;
}

// A fixed workload for the benchmark: a million accesses, a hundred plane
// copies, ten seconds of halts, a screenful of text.
int workload() {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 1000000; i++) sum += peekb(0x1A20, uint16_t(i & 0x3FF));
  for (int i = 0; i < 100; i++) movedata(0x1A60, 0, 0x1A20, 0, 3072);
  for (int i = 0; i < 640; i++) halt();
  for (int i = 0; i < 10; i++) conout("%u\n", unsigned(sum + uint32_t(i)));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const char *mode = argc > 1 ? argv[1] : getenv("PIXTEST_MODE");
  if (!mode) mode = "";
  if (!strcmp(mode, "vectors")) return vectors();
  if (!strcmp(mode, "wait20")) return waitmode(2000);
  if (!strcmp(mode, "wait3")) return waitmode(300);
  if (!strcmp(mode, "exec1")) return exec1();
  if (!strcmp(mode, "exec2")) return exec2(argv[0]);
  if (!strcmp(mode, "missingexec")) return missingexec();
  if (!strcmp(mode, "console")) return console();
  if (!strcmp(mode, "scroll")) return scroll();
  if (!strcmp(mode, "pattern")) return pattern();
  if (!strcmp(mode, "forever")) return forever();
  if (!strcmp(mode, "patternready")) return patternready();
  if (!strcmp(mode, "spin")) return spin();
  if (!strcmp(mode, "readyspin")) return readyspin();
  if (!strcmp(mode, "keys")) return keys();
  if (!strcmp(mode, "stray")) return stray();
  if (!strcmp(mode, "grey")) return grey();
  if (!strcmp(mode, "leavehook")) return leavehook();
  if (!strcmp(mode, "rehook")) return rehook();
  if (!strcmp(mode, "transact")) return transact();
  if (!strcmp(mode, "workload")) return workload();
  if (!strcmp(mode, "exit7")) exit(7);
  conout("unknown mode '%s'\n", mode);
  return 2;
}
