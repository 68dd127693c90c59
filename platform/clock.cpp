// clock.cpp: opening the image, the device clock and the tick.
//
// Virtual time: the clock is the sum of the costs of the calls (cost.h) and
// of halts; a tick due at time T is delivered by the first call at or after
// T, key-script events likewise. Real time: a POSIX timer signal brings the
// tick and the handler chain runs in the signal handler, so everything it
// reaches is async-signal-safe (no allocation, no locks, no stdio); the
// clock still adds up costs, and the platform sleeps when it runs ahead of
// the host clock scaled by the speed factor.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "device/inspect.h"
#include "device/panel.h"
#include "device/runctl.h"
#include "platform/dos.h"
#include "platform/internal.h"
#include "platform/plat.h"
#ifdef __EMSCRIPTEN__
#include "platform/webhost.h"
#endif

namespace pixplat {
uint8_t *mem = nullptr;
uint64_t now = 0;
uint64_t due = 0;
hwpage *hw = nullptr;
volatile sig_atomic_t iflag = 1;
volatile sig_atomic_t inisr = 0;
volatile sig_atomic_t held = 0;  // real time: a tick came while interrupts were off
bool tool = false;

namespace {

bool opened = false;
uint32_t started = 0;  // this program's number in hw->starts
#ifndef __EMSCRIPTEN__
timer_t timer;
#endif
bool timing = false;
uint64_t host0, dev0;   // real time: host clock and device time at the last rebase
uint32_t speed = 1000;  // real time: speed in use

uint64_t monotonic() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Device time the host clock stands for.
uint64_t hostdev() { return dev0 + (monotonic() - host0) * speed / 1000u; }

void rebase() {
  host0 = monotonic();
  dev0 = now;
}

void fatal(const char *msg) {
  fprintf(stderr, "pixdev: %s\n", msg);
  _exit(PLAT_NOIMAGE);
}

void atexitsync() { plat_sync(); }

void onsignal(int);

}  // namespace

// ---- stop requests -------------------------------------------------------------

volatile sig_atomic_t stopreq = 0;

void sethandler(int sig, void (*fn)(int)) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

namespace {

uint64_t stopby = 0;                   // device time by which a requested stop happens
isrfn volatile stopnote = nullptr;     // the program's handler (onstop)
volatile sig_atomic_t untilnoted = 0;  // real time: the --until time came

void notestop() {
  isrfn fn = stopnote;
  if (fn) fn();
}

void onstopsig(int) {
  stopreq = 1;
  notestop();
}

void catchstops() {
  sethandler(SIGTERM, onstopsig);
  sethandler(SIGINT, onstopsig);
  sethandler(SIGHUP, onstopsig);
}

}  // namespace

// Ends the program as the signal would have, once the device time is synced.
void stopnow() {
  plat_sync();
  plat_stoptimer();
  signal(SIGTERM, SIG_DFL);
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &s, nullptr);
#ifndef __EMSCRIPTEN__
  raise(SIGTERM);
#endif
  _exit(128 + SIGTERM);
}

namespace {

// In the slow path: a program that reaches no stop point within the grace
// time is stopped wherever it is.
void checkstop() {
  if (!stopreq) return;
  if (!stopby) stopby = now + STOP_GRACE_NS;
  if (now >= stopby) stopnow();
}

// The speed factor x 1000 as the hardware page holds it, within the 0.01
// to 1000 that pixdev sets (0: the device's own pace).
uint32_t boundspeed(uint32_t v) {
  if (v == 0) return 1000;
  return v < 10 ? 10 : v > 1000000 ? 1000000 : v;
}

#ifndef __EMSCRIPTEN__
void armtimer() {
  timespec period;
  uint64_t ns = TICK_NS * 1000u / (speed ? speed : 1000u);
  period.tv_sec = time_t(ns / 1000000000u);
  period.tv_nsec = long(ns % 1000000000u);
  itimerspec its = {period, period};
  timer_settime(timer, 0, &its, nullptr);
}

void startrealtime() {
  catchstops();
  sethandler(TICKSIG, onsignal);
  sigevent ev;
  memset(&ev, 0, sizeof ev);
  ev.sigev_notify = SIGEV_SIGNAL;
  ev.sigev_signo = TICKSIG;
  if (timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) fatal("cannot create the tick timer");
  timing = true;
  speed = boundspeed(hw->speed);
  rebase();
  armtimer();
  // A tick signal left pending from before an exec is taken now, by our handler.
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, TICKSIG);
  sigprocmask(SIG_UNBLOCK, &s, nullptr);
}
#else
// The web build has no timer: ticks come at the slow path (timerdue below).
void armtimer() {}
void startrealtime() {
  catchstops();
  timing = true;
  speed = boundspeed(hw->speed);
  rebase();
}
#endif

char selfname[64] = "pixdev";  // this program's name, for its messages

#ifndef __EMSCRIPTEN__
// ---- the image cut short under the mapping ------------------------------------
//
// Another process may truncate the image file while it is mapped; a read or
// write of a page past the new end then raises SIGBUS. Within the image's
// mappings that ends the program with one message and PLAT_NOIMAGE; any
// other SIGBUS takes its default course.

char lostmsg[200];
size_t lostlen = 0;
uint8_t *winlo = nullptr, *winhi = nullptr;  // the memory's two mappings
uint8_t *hwlo = nullptr;                     // the hardware page

bool inimage(const void *a) {
  const uint8_t *p = static_cast<const uint8_t *>(a);
  return (p >= winlo && p < winhi) || (hwlo && p >= hwlo && p < hwlo + IMG_HWSIZE);
}

struct sigaction prevbus;  // the handler before ours, for any other SIGBUS
volatile sig_atomic_t lost = 0;

// Tool mode: zero pages in place of the image's, so that pixdev can wind its
// run down (and its front end put the terminal back) without another fault.
void detach() {
  int prot = PROT_READ | PROT_WRITE, anon = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED;
  mmap(winlo, size_t(winhi - winlo), prot, anon, -1, 0);
  mmap(hwlo, IMG_HWSIZE, prot, anon, -1, 0);
  lost = 1;
}

void onbus(int sig, siginfo_t *si, void *uc) {
  if (!inimage(si->si_addr)) {
    if ((prevbus.sa_flags & SA_SIGINFO) && prevbus.sa_sigaction) {
      prevbus.sa_sigaction(sig, si, uc);
    } else if (prevbus.sa_handler != SIG_DFL && prevbus.sa_handler != SIG_IGN) {
      prevbus.sa_handler(sig);
    } else {
      signal(sig, SIG_DFL);
      raise(sig);
    }
    return;
  }
  if (tool) {
    detach();  // the faulting access is made again, on a zero page
    return;
  }
  ssize_t w = write(2, lostmsg, lostlen);
  (void)w;
  _exit(PLAT_NOIMAGE);
}

// Installs onbus, keeping the handler it replaces (unless that is onbus).
void setbus() {
  struct sigaction sa, old;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = onbus;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGBUS, &sa, &old);
  if (!((old.sa_flags & SA_SIGINFO) && old.sa_sigaction == onbus)) prevbus = old;
}

void catchbus(const char *path) {
  int n =
      snprintf(lostmsg, sizeof lostmsg,
               "%s: the device image %s was cut short by another process; the run cannot go on\n",
               selfname, path);
  lostlen = n < 0 ? 0 : size_t(n) < sizeof lostmsg ? size_t(n) : sizeof lostmsg - 1;
  if (lostlen > 0 && lostmsg[lostlen - 1] != '\n') lostmsg[lostlen - 1] = '\n';
  setbus();
}

// The name of this program's file, for its messages.
void findselfname() {
  char self[4096];
  ssize_t k = readlink("/proc/self/exe", self, sizeof self - 1);
  self[k > 0 ? k : 0] = 0;
  const char *name = strrchr(self, '/');
  name = name ? name + 1 : self;
  size_t len = strnlen(name, sizeof selfname - 1);
  if (len == 0) return;
  memcpy(selfname, name, len);
  selfname[len] = 0;
}

#endif

// What a hand-edited hardware page may hold that no run of pixdev leaves:
// brought within what the clock can work with.
void boundclock() {
  if (hw->nexttick > now + TICK_NS) hw->nexttick = now + TICK_NS;
}

// The image opened at base (the memory) and h (the hardware page): the
// clock takes it up and, for a device program, its start is recorded.
void takeimage(uint8_t *base, hwpage *h) {
  hw = h;
  mem = base;
  now = hw->now;
  opened = true;
  atexit(atexitsync);
  if (tool) return;
  boundclock();
  // In either clock mode a stop signal (from pixdev, or pixdev's death) ends
  // the program at its next safe point, never in the middle of a change.
  catchstops();
  size_t len = strlen(selfname);
  if (len >= sizeof hw->program) len = sizeof hw->program - 1;
  memcpy(hw->program, selfname, len);
  hw->program[len] = 0;
  hw->state = PROG_RUNNING;
  started = __atomic_add_fetch(&hw->starts, 1u, __ATOMIC_RELAXED);
  if (hw->clockmode == CLOCK_REAL) startrealtime();
}

#ifndef __EMSCRIPTEN__
char given[4096];        // plat_open's path; "" : the device program's default
bool privately = false;  // plat_openprivate: read-only, a private mapping

void open_image() {
  char path[4096], err[4400];
  if (given[0])
    snprintf(path, sizeof path, "%s", given);
  else if (img_defaultpath(path, sizeof path) != 0)
    fatal("no path for the device image (set PIXDEV_IMAGE)");
  int fd = privately ? img_openread(path, err, sizeof err) : img_open(path, err, sizeof err);
  if (fd < 0) fatal(err);
  const int share = privately ? MAP_PRIVATE : MAP_SHARED;
  // Reserve 2 MiB, then map the memory into both halves and the hardware page apart.
  void *win = mmap(nullptr, 2 * IMG_MEMSIZE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (win == MAP_FAILED) fatal("cannot map the device image");
  uint8_t *base = static_cast<uint8_t *>(win);
  int prot = PROT_READ | PROT_WRITE;
  if (mmap(base, IMG_MEMSIZE, prot, share | MAP_FIXED, fd, 0) == MAP_FAILED ||
      mmap(base + IMG_MEMSIZE, IMG_MEMSIZE, prot, share | MAP_FIXED, fd, 0) == MAP_FAILED)
    fatal("cannot map the device image");
  void *h = mmap(nullptr, IMG_HWSIZE, prot, share, fd, IMG_MEMSIZE);
  if (h == MAP_FAILED) fatal("cannot map the device image");
  close(fd);
  winlo = base;
  winhi = base + 2 * IMG_MEMSIZE;
  hwlo = static_cast<uint8_t *>(h);
  if (!tool) findselfname();  // a tool is pixdev, and a tool's lost image is not fatal
  catchbus(path);
  takeimage(base, static_cast<hwpage *>(h));
}
#else
// The web build: the image is the one the page or node holds, copied in
// (webhost.h); the memory's second copy above the first stands for the
// double mapping (mem.cpp keeps the two in step where a run wraps).
char given[4096];
bool privately = false;
volatile sig_atomic_t lost = 0;
void setbus() {}
void detach() { lost = 1; }

void open_image() {
  uint8_t *base = static_cast<uint8_t *>(calloc(1, 2 * IMG_MEMSIZE));
  hwpage *h = static_cast<hwpage *>(calloc(1, IMG_HWSIZE));
  if (!base || !h) fatal("cannot hold the device image");
  if (webhost_imagein(base, h, selfname, sizeof selfname) != 0) fatal("no device image");
  memcpy(base + IMG_MEMSIZE, base, IMG_MEMSIZE);
  takeimage(base, h);
}
#endif

}  // namespace

void ensure() {
  if (!opened) open_image();
}

uint32_t startnumber() { return started; }

// ---- the tick -----------------------------------------------------------------

namespace {

void setdue();

void tick() {
  sig_atomic_t f = iflag;
  inisr = 1;
  iflag = 0;
  due = UINT64_MAX;  // as slow() sets it within the chain; setdue() below puts it back
  hw->ticks++;
  uint8_t vec = hw->variant == 'A' ? 0x02 : 0x53;
  dispatch(rawvector(vec));
  iflag = f;
  inisr = 0;
  panel_sample(mem, hw);
  if (__builtin_expect(hw->inspect != 0, 0)) inspecttick();
  if (hw->clockmode == CLOCK_REAL) {
    panel_blend(mem, hw);
  } else {
    runctl_tick(mem, hw, now, drawn != 0);
    drawn = 0;
  }
  hw->now = now;
  if (hw->paused) hw->step = 0;  // a frame step ends with its tick
  setdue();
}

void setdue() {
  uint64_t d = UINT64_MAX;
  if (hw->clockmode == CLOCK_REAL) {
    d = now + PACE_NS;
  } else if (iflag) {
    d = hw->nexttick;
  }
  due = runctl_due(hw, d);
}

uint64_t stepend;  // real time: a frame step that brings no tick ends here

void onsignal(int);

#ifndef __EMSCRIPTEN__
// Sleeps for ts or until the tick comes, whichever is first. The tick that
// ends the sleep is taken from the signal queue and run here, as the
// handler would run it on the way out of the sleep, without the signal
// frame's cost.
void pacesleep(const timespec &ts) {
  sigset_t tick, old;
  sigemptyset(&tick);
  sigaddset(&tick, TICKSIG);
  sigprocmask(SIG_BLOCK, &tick, &old);
  if (sigismember(&old, TICKSIG)) {
    nanosleep(&ts, nullptr);  // ticks are held already: they wait their turn
  } else if (sigtimedwait(&tick, nullptr, &ts) == TICKSIG) {
    onsignal(TICKSIG);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void idle() {
  timespec ts = {0, 10000000};
  nanosleep(&ts, nullptr);
}
#else
// The web build's timer: the page's event loop runs only while the program
// sleeps, so the tick due by the host clock is taken at each pace check and
// after each sleep, as the signal would bring it; ticks missed come as one.
uint64_t nexthost;                       // device time of the next tick by the host clock
uint64_t lastsleep;                      // host clock at the end of the last sleep
constexpr uint64_t YIELD_NS = 20000000;  // the page gets a turn at least this often
bool pausing = false;                    // the last check found the device paused

void websleep(uint64_t ns) {
  webhost_sleep(uint32_t(ns / 1000000u));
  lastsleep = monotonic();
}

void timerdue() {
  if (hw->paused && !hw->step) {
    pausing = true;
    return;
  }
  if (pausing || nexthost == 0) {  // the host clock ran on meanwhile: take it afresh
    pausing = false;
    rebase();
    nexthost = now + TICK_NS;
  }
  uint64_t h = hostdev();
  if (h < nexthost) return;
  nexthost += (h - nexthost) / TICK_NS * TICK_NS + TICK_NS;
  onsignal(0);
}

void pacesleep(const timespec &ts) {
  websleep(uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec));
  timerdue();
}

void idle() { websleep(10000000); }
#endif

void pace() {
  // A frame step runs device time up to and through the next tick; should
  // no tick come (interrupts off), it ends a tick's time later all the same.
  if (hw->paused && hw->step && now >= stepend) hw->step = 0;
  if (hw->paused && !hw->step) {
    while (hw->paused && !hw->step && !stopreq) idle();
    rebase();
    stepend = now + TICK_NS;
  }
  if (hw->speed != speed && boundspeed(hw->speed) != speed) {
    speed = boundspeed(hw->speed);
    rebase();
    armtimer();
  }
  uint64_t h = hostdev();
  if (now > h + (hw->step ? PACE_STEP_SLACK_NS : PACE_SLACK_NS)) {
    uint64_t ns = (now - h) * 1000u / speed;
    timespec ts = {time_t(ns / 1000000000u), long(ns % 1000000000u)};
    pacesleep(ts);
  }
#ifdef __EMSCRIPTEN__
  timerdue();
  if (monotonic() - lastsleep > YIELD_NS) websleep(0);
#endif
}

volatile sig_atomic_t wokeup = 0;  // a pause ended: take the host clock afresh

void onsignal(int) {
  if (!hw) return;
  if (hw->paused && !hw->step) {
    wokeup = 1;
    return;
  }
  if (wokeup) {
    wokeup = 0;
    rebase();
  }
  if (!iflag || inisr) {
    held = 1;
    return;
  }
  uint64_t h = hostdev();
  if (now < h) now = h;
  tick();
  // The --until time, seen here too: code that makes no call never reaches
  // the slow path that stops there.
  if (hw->until && now >= hw->until && !untilnoted) {
    untilnoted = 1;
    notestop();
  }
}

}  // namespace

}  // namespace pixplat

using namespace pixplat;

namespace {

// The stop time has come: the report's waiting lines go out, and the
// program ends with status 124.
[[noreturn]] void untilstop() {
  runctl_flush(hw);
  _exit(124);
}

}  // namespace

void pixplat::slow() {
  ensure();
  if (tool || inisr) {
    due = UINT64_MAX;
    return;
  }
  if (__builtin_expect(statedue != 0, 0)) statesend();
  runctl_keys(hw, now);
  if (runctl_until(hw, now)) untilstop();
  if (hw->clockmode == CLOCK_VIRTUAL) {
    // The tick line latches one request: ticks missed while interrupts were
    // off (or during a long block move) come as one.
    if (iflag && now >= hw->nexttick) {
      uint64_t late = now - hw->nexttick;  // mostly less than a tick: no division then
      hw->nexttick += late < TICK_NS ? TICK_NS : (late / TICK_NS + 1) * TICK_NS;
      tick();
      runctl_keys(hw, now);
      if (runctl_until(hw, now)) untilstop();
    }
  } else {
    checkstop();
    pace();
  }
  hw->now = now;
  setdue();
}

void plat_open(const char *path) { snprintf(given, sizeof given, "%s", path); }

void plat_catchbus() {
  if (opened) setbus();
}

void plat_detach() {
  if (opened && tool && !lost) detach();
}

bool plat_lost() { return lost != 0; }

void plat_openprivate(const char *path) {
  plat_open(path);
  privately = true;
}

hwpage *plat_hw() {
  ensure();
  return hw;
}

uint8_t *plat_mem() {
  ensure();
  return mem;
}

void plat_toolmode() {
  tool = true;
  due = UINT64_MAX;
}

void plat_sync() {
  if (!hw || tool) return;
  hw->now = now;
  runctl_flush(hw);
}

namespace {

// Blocks the timer signal; returns the mask to put back.
sigset_t blocktick() {
#ifdef __EMSCRIPTEN__
  return sigset_t{};  // no signal brings the tick
#else
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, TICKSIG);
  sigprocmask(SIG_BLOCK, &block, &old);
  return old;
#endif
}

// A tick run by the program itself (a held tick at enable(), a test's):
// in real time the timer signal is blocked meanwhile, so that its handler
// chain never runs on top of this one, halfway through a panel sample.
void ownertick() {
  if (hw->clockmode != CLOCK_REAL) {
    tick();
    return;
  }
  sigset_t old = blocktick();
  tick();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

void plat_tick() {
  ensure();
  ownertick();
}

void disable() {
  step(COST_ACCESS);
  iflag = 0;
  if (!tool) setdue();
}

void enable() {
  step(COST_ACCESS);
  iflag = 1;
  if (tool) return;
  if (held) {
    held = 0;
    ownertick();
  }
  slow();
}

void halt() {
  step(COST_ACCESS);
  if (tool) return;
  if (hw->clockmode == CLOCK_VIRTUAL) {
    // With interrupts off the processor would sleep for good; the simulated
    // one wakes a tick later so that stop times and timeouts still apply.
    uint64_t next = iflag ? hw->nexttick : now + TICK_NS;
    if (now < next) now = next;
    stoppoint();
    slow();
    return;
  }
#ifdef __EMSCRIPTEN__
  for (uint32_t t = hw->ticks; hw->ticks == t && !held && !stopreq;) {
    timerdue();
    if (hw->ticks != t || held) break;
    uint64_t h = hostdev();
    if (hw->paused && !hw->step)
      idle();
    else
      websleep(nexthost > h ? (nexthost - h) * 1000u / speed : 0);
  }
#else
  sigset_t old = blocktick();
  uint32_t t = hw->ticks;
  sigset_t wait = old;
  sigdelset(&wait, TICKSIG);
  while (hw->ticks == t && !held && !stopreq) sigsuspend(&wait);
  sigprocmask(SIG_SETMASK, &old, nullptr);
#endif
  stoppoint();
  if (iflag && held) enable();
  slow();
}

void pixplat::advance(uint64_t ns) {
  ensure();
  if (tool) return;
  now += ns;
  if (hw->clockmode == CLOCK_REAL) dev0 += ns;
  slow();
}

namespace {

// A hold of the clock (a debugger's stop): in real time the tick signal
// waits, and on release one that came meanwhile is dropped and the host
// clock is taken afresh, so the time held is not device time.
sigset_t heldmask;

}  // namespace

void pixplat::holdclock() {
  if (hw && !tool && hw->clockmode == CLOCK_REAL) heldmask = blocktick();
}

void pixplat::releaseclock() {
  if (!hw || tool || hw->clockmode != CLOCK_REAL) return;
#ifndef __EMSCRIPTEN__
  sigset_t tick;
  sigemptyset(&tick);
  sigaddset(&tick, TICKSIG);
  timespec zero = {0, 0};
  while (sigtimedwait(&tick, nullptr, &zero) == TICKSIG) {}
#endif
  rebase();
  sigprocmask(SIG_SETMASK, &heldmask, nullptr);
}

void onstop(isrfn fn) {
  stopnote = fn;
  if (fn && (stopreq || untilnoted)) fn();
}

void stopcheck() {
  ensure();
  if (tool || inisr) return;
  if (runctl_until(hw, now)) _exit(124);
  stoppoint();
}

void plat_stoptimer() {
  if (!timing) return;
#ifndef __EMSCRIPTEN__
  blocktick();
  timer_delete(timer);
#endif
  timing = false;
}

void plat_restarttimer() {
  if (!tool && hw && hw->clockmode == CLOCK_REAL && !timing) startrealtime();
}
