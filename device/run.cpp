// run.cpp: `pixdev run`: a program on the device, headless or in a front end.
//
// pixdev prepares the hardware page (clock mode, key script, stop time,
// report, snapshots), then forks and execs the program beside it with the
// image in PIXDEV_IMAGE. The program's own platform does the rest: it keeps
// the clock, delivers ticks and key events, writes report lines and
// snapshots, and stops itself at --until. pixdev waits, enforces --timeout,
// and passes the exit status on.
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image.h"
#include "keyscript.h"
#include "pixdev.h"
#include "plat.h"

#ifdef PIXDEV_MEMDIR
#include "launcher/handover.h"
#include "launcher/memdir.h"
#endif
#ifdef PIXDEV_FRONT
#include "front.h"
#endif

namespace {

struct snapopt {
  uint64_t ms;
  const char *path;
};

struct runopts {
  bool headless = false;
  bool realtime = false;  // a headless run in real time (ticks from the host timer)
  const char *image = nullptr;
  const char *keys = nullptr;
  bool randfixed = false;
  uint8_t rand[3] = {0, 0, 0};
  bool until = false;
  uint64_t untilms = 0;
  double timeout = 0;
  const char *report = nullptr;
  snapopt snaps[HW_MAXSNAPS];
  int nsnaps = 0;
  uint8_t variant = 'B';
  double speed = 1.0;
  uint32_t clock = 8u * 360000u;
  const char *program = "launcher";
  const char *exec = nullptr;  // a host executable to run in place of the program
};

hwkey keys[HW_MAXKEYS];

// The run lock on the image (image.h), held by pixdev for the whole run and
// handed to each program it starts, so that the hold outlasts pixdev if
// pixdev alone is killed and passes with the launcher's exec into PIXVM.
int lockfd = -1;

// In the program's process, just before its exec: keep the lock across it.
void keeplock() {
  if (lockfd >= 0) fcntl(lockfd, F_SETFD, 0);
}

int bad(const char *what, const char *arg) {
  fprintf(stderr, "pixdev run: %s: '%s' (pixdev --help)\n", what, arg ? arg : "");
  return -1;
}

bool number(const char *s, unsigned long long max, unsigned long long *v) {
  char *end;
  errno = 0;
  if (!*s || *s == '-' || *s == '+') return false;
  *v = strtoull(s, &end, 10);
  return !*end && !errno && *v <= max;
}

bool parseclock(const char *s, uint32_t *out) {
  unsigned h = 0, m = 0, sec = 0, cs = 0;
  char tail = 0;
  int n = sscanf(s, "%2u:%2u:%2u.%2u%c", &h, &m, &sec, &cs, &tail);
  if (n < 2 || n > 4 || h > 23 || m > 59 || sec > 59 || cs > 99) return false;
  *out = h * 360000u + m * 6000u + sec * 100u + cs;
  return true;
}

int parse(int argc, char **argv, runopts *o) {
  bool haveprog = false;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long long n;
    if (strcmp(a, "--headless") == 0) {
      o->headless = true;
      continue;
    }
    if (strcmp(a, "--realtime") == 0) {
      o->realtime = true;
      continue;
    }
    if (a[0] == '-' && a[1] == '-' && !v) return bad("missing value after", a);
    if (strcmp(a, "--image") == 0) {
      o->image = v;
    } else if (strcmp(a, "--keys") == 0) {
      o->keys = v;
    } else if (strcmp(a, "--random") == 0) {
      unsigned x[3];
      char tail;
      if (sscanf(v, "%u,%u,%u%c", &x[0], &x[1], &x[2], &tail) != 3 || x[0] > 255 ||
          x[1] > 255 || x[2] > 255 || strchr(v, '-'))
        return bad("--random wants three bytes A,B,C", v);
      o->randfixed = true;
      for (int k = 0; k < 3; k++) o->rand[k] = uint8_t(x[k]);
    } else if (strcmp(a, "--until") == 0) {
      if (!number(v, 1000000000000ull, &n)) return bad("--until wants device milliseconds", v);
      o->until = true;
      o->untilms = n;
    } else if (strcmp(a, "--timeout") == 0) {
      char *end;
      o->timeout = strtod(v, &end);
      if (*end || !(o->timeout > 0) || o->timeout > 1e6) return bad("--timeout wants seconds", v);
    } else if (strcmp(a, "--report") == 0) {
      if (strlen(v) >= size_t(HW_PATHLEN)) return bad("report path too long", v);
      o->report = v;
    } else if (strcmp(a, "--snap") == 0) {
      const char *colon = strchr(v, ':');
      char ms[32];
      if (!colon || size_t(colon - v) >= sizeof ms || !colon[1]) return bad("--snap wants MS:FILE.png", v);
      memcpy(ms, v, size_t(colon - v));
      ms[colon - v] = 0;
      if (!number(ms, 1000000000000ull, &n)) return bad("--snap wants MS:FILE.png", v);
      if (strlen(colon + 1) >= size_t(HW_PATHLEN)) return bad("snapshot path too long", v);
      if (o->nsnaps == HW_MAXSNAPS) return bad("too many snapshots", v);
      o->snaps[o->nsnaps++] = {n, colon + 1};
    } else if (strcmp(a, "--variant") == 0) {
      if (strcmp(v, "A") != 0 && strcmp(v, "B") != 0) return bad("--variant is A or B", v);
      o->variant = uint8_t(v[0]);
    } else if (strcmp(a, "--speed") == 0) {
      char *end;
      o->speed = strtod(v, &end);
      if (*end || !(o->speed >= 0.01) || o->speed > 1000) return bad("--speed wants a factor 0.01 to 1000", v);
    } else if (strcmp(a, "--exec") == 0) {
      o->exec = v;
    } else if (strcmp(a, "--clock") == 0) {
      if (!parseclock(v, &o->clock)) return bad("--clock wants HH:MM[:SS[.CC]]", v);
    } else if (a[0] == '-' && a[1] != 0) {
      return bad("unknown option", a);
    } else {
      if (haveprog) return bad("more than one program", a);
      o->program = a;
      haveprog = true;
      continue;
    }
    i++;
  }
  return 0;
}

// ---- installing a chunk file --------------------------------------------------

// Installs the file as entry LUA of area 1 and fills the hand-over block
// for it, the way the launcher does. 0, or -1 after a message.
int install(const char *file, uint8_t block[6]) {
#ifdef PIXDEV_MEMDIR
  FILE *f = fopen(file, "rb");
  if (!f) {
    fprintf(stderr, "pixdev run: %s: %s\n", file, strerror(errno));
    return -1;
  }
  static uint8_t data[65536];
  size_t n = fread(data, 1, sizeof data, f);
  bool err = ferror(f) != 0;
  fclose(f);
  if (err) {
    fprintf(stderr, "pixdev run: %s: cannot read\n", file);
    return -1;
  }
  if (n > 65535 - 24) {
    fprintf(stderr, "pixdev run: %s: too large for an entry (at most %d bytes)\n", file, 65535 - 24);
    return -1;
  }
  if (dircheck() != 0) {
    fprintf(stderr, "pixdev run: the memory directory of the image is damaged (pixdev reset)\n");
    return -1;
  }
  entryinfo info;
  uint16_t size = uint16_t(n + 24);
  int16_t rc = setentry(1, "LUA", size, findentry(1, "LUA", nullptr) ? SET_RESIZE : SET_CREATE);
  if (rc != 0 || findentry(1, "LUA", &info) < 0) {
    fprintf(stderr, "pixdev run: no room for %s in the memory directory\n", file);
    return -1;
  }
  if (putentry(&info, data, 0, uint16_t(n)) != n) {
    fprintf(stderr, "pixdev run: cannot copy %s into the entry\n", file);
    return -1;
  }
  handover_block(info.seg, info.off, info.datasize, block);
  return 0;
#else
  (void)block;
  fprintf(stderr, "pixdev run: %s: this pixdev was built without the memory directory\n", file);
  return -1;
#endif
}

// ---- the program's process ------------------------------------------------------

struct launch {
  char host[PATH_MAX];
  char argv0[32];
  char arg1[64];
  bool hasarg1;
};

int prepare(const runopts &o, launch *l) {
  l->hasarg1 = false;
  if (o.exec) {
    const char *base = strrchr(o.exec, '/');
    base = base ? base + 1 : o.exec;
    int k = snprintf(l->argv0, sizeof l->argv0, "A:\\");
    for (const char *p = base; *p && size_t(k) + 5 < sizeof l->argv0; p++)
      l->argv0[k++] = char(toupper(static_cast<unsigned char>(*p)));
    snprintf(l->argv0 + k, sizeof l->argv0 - size_t(k), ".EXE");
    snprintf(l->host, sizeof l->host, "%s", o.exec);
  } else if (strcmp(o.program, "launcher") == 0) {
    snprintf(l->argv0, sizeof l->argv0, "A:\\LAUNCHER.EXE");
    if (pixdev_beside("launcher", l->host, sizeof l->host) != 0) return -1;
  } else {
    snprintf(l->argv0, sizeof l->argv0, "A:\\PIXVM.EXE");
    if (pixdev_beside("PIXVM", l->host, sizeof l->host) != 0) return -1;
    if (strcmp(o.program, "PIXVM") != 0) {
#ifdef PIXDEV_MEMDIR
      uint8_t block[6];
      // Ctrl-C waits until the directory change is whole.
      sigset_t quit, old;
      sigemptyset(&quit);
      sigaddset(&quit, SIGINT);
      sigaddset(&quit, SIGTERM);
      sigaddset(&quit, SIGHUP);
      sigprocmask(SIG_BLOCK, &quit, &old);
      int rc = install(o.program, block);
      sigprocmask(SIG_SETMASK, &old, nullptr);
      if (rc != 0) return -1;
      handover_encode(block, l->arg1);
      l->hasarg1 = true;
#else
      return install(o.program, nullptr);
#endif
    }
  }
  if (access(l->host, X_OK) != 0) {
    fprintf(stderr, "pixdev run: %s is not built (%s)\n", l->argv0, l->host);
    return -1;
  }
  return 0;
}

// In the program's process: the signal mask pixdev started with, the lock
// kept across the exec, then the program itself.
[[noreturn]] void execprogram(const launch &l, const sigset_t *oldmask) {
  sigprocmask(SIG_SETMASK, oldmask, nullptr);
  keeplock();
  char *argv[3] = {const_cast<char *>(l.argv0), l.hasarg1 ? const_cast<char *>(l.arg1) : nullptr,
                   nullptr};
  execv(l.host, argv);
  fprintf(stderr, "pixdev run: cannot start %s: %s\n", l.host, strerror(errno));
  _exit(127);
}

pid_t start(const launch &l, const sigset_t *oldmask) {
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) execprogram(l, oldmask);
  return pid;
}

int decode(int ws) {
  if (WIFEXITED(ws)) return WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) {
    fprintf(stderr, "pixdev: the program died of signal %d\n", WTERMSIG(ws));
    return 128 + WTERMSIG(ws);
  }
  return 1;
}

// Waits for pid, at most timeout seconds of wall time (0: no limit). The
// exit status, or -1 on timeout (the program is killed).
int await(pid_t pid, double timeout) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += time_t(timeout);
  deadline.tv_nsec += long((timeout - double(time_t(timeout))) * 1e9);
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec++;
    deadline.tv_nsec -= 1000000000L;
  }
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  for (;;) {
    int ws;
    pid_t r = waitpid(pid, &ws, WNOHANG);
    if (r == pid) return decode(ws);
    if (r < 0 && errno != EINTR) return 1;
    if (timeout <= 0) {
      sigwaitinfo(&chld, nullptr);
      continue;
    }
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    long long left = (long long)(deadline.tv_sec - t.tv_sec) * 1000000000LL +
                     (deadline.tv_nsec - t.tv_nsec);
    if (left <= 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &ws, 0);
      return -1;
    }
    timespec wait = {time_t(left / 1000000000LL), long(left % 1000000000LL)};
    sigtimedwait(&chld, nullptr, &wait);
  }
}

void setuprun(const runopts &o, hwpage *hw, uint8_t *mem, int nkeys) {
  img_boot(mem, hw);
  img_newrun(hw);
  hw->clockmode = o.headless && !o.realtime ? CLOCK_VIRTUAL : CLOCK_REAL;
  hw->speed = uint32_t(o.speed * 1000.0 + 0.5);
  hw->todstart = o.clock;
  hw->variant = o.variant;
  mem[LIN_VARIANT] = o.variant == 'A' ? 'A' : 0;
  hw->randfixed = o.randfixed;
  memcpy(hw->rand, o.rand, 3);
  if (o.until) hw->until = o.untilms ? o.untilms * 1000000ull : 1;
  memcpy(hw->keys, keys, sizeof(hwkey) * size_t(nkeys));
  hw->nkeys = uint32_t(nkeys);
  hw->keynext = 0;
  if (o.report) snprintf(hw->report, sizeof hw->report, "%s", o.report);
  for (int i = 0; i < o.nsnaps; i++) {
    hw->snaps[i].at = o.snaps[i].ms * 1000000ull;
    hw->snaps[i].done = 0;
    snprintf(hw->snaps[i].path, sizeof hw->snaps[i].path, "%s", o.snaps[i].path);
  }
  hw->nsnaps = uint32_t(o.nsnaps);
}

// The run's end by --until, when that is how it ended.
void saystopped(const hwpage *hw, int status) {
  if (status == 124 && hw->stopped)
    fprintf(stderr, "pixdev: stopped at device time %llu ms (--until)\n",
            (unsigned long long)(hw->now / 1000000u));
}

void reportline(const char *report, int status) {
  if (!report) return;
  FILE *f = fopen(report, "a");
  if (!f) return;
  fprintf(f, "exit %d\n", status);
  fclose(f);
}

int headless(const runopts &o, const launch &l, hwpage *hw) {
  sigset_t chld, old;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &old);
  pid_t pid = start(l, &old);
  if (pid < 0) {
    fprintf(stderr, "pixdev run: cannot fork: %s\n", strerror(errno));
    return 1;
  }
  int status = await(pid, o.timeout);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (status < 0) {
    fprintf(stderr, "pixdev: timeout: stopped after %g s of wall time (device time %llu ms)\n",
            o.timeout, (unsigned long long)(hw->now / 1000000u));
    status = 124;
  } else {
    saystopped(hw, status);
  }
  hw->state = PROG_EXITED;
  hw->status = status;
  if (hw->strayisr)
    fprintf(stderr, "pixdev: %u interrupt calls went through vectors no live handler is "
            "registered under; each acted as a bare return\n", unsigned(hw->strayisr));
  for (uint32_t i = 0; i < hw->nsnaps; i++) {
    const hwsnap &s = hw->snaps[i];
    if (s.done == 2) fprintf(stderr, "pixdev: cannot write snapshot %s\n", s.path);
    if (s.done == 0)
      fprintf(stderr, "pixdev: no snapshot %s: the run ended at device time %llu ms\n", s.path,
              (unsigned long long)(hw->now / 1000000u));
  }
  reportline(o.report, status);
  return status;
}

#ifdef PIXDEV_FRONT
// ---- the interactive run ------------------------------------------------------------
//
// The program starts once a front end is up (at its first poll), so that a
// run with nowhere to show the device never starts one. It runs in a process
// group of its own, so that Ctrl-C in the terminal reaches pixdev alone, and
// writes its standard output and error into two pipes that the front end
// reads through view.console. pixdev ends it by SIGTERM, which the platform
// turns into a stop at the program's next safe point (a halt, a key read, an
// exec), so no memory-directory change is left half-done; a program that
// does not stop within STOP_WAIT_S is killed.

constexpr double STOP_WAIT_S = 3.0;

struct frontctx {
  const runopts *o;
  int nkeys;
  hwpage *hw;
  launch l;
  pid_t pid;  // 0: not started yet
  int status;
  bool exited;
  sigset_t old;
  int out[2], err[2];  // [0] pixdev reads, [1] the program writes
};

int makepipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  return 0;
}

void startfront(frontctx *x) {
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    fprintf(stderr, "pixdev run: cannot fork: %s\n", strerror(errno));
    x->exited = true;
    x->status = 1;
    return;
  }
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // pixdev gone: stop as if asked to
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    dup2(x->out[1], 1);
    dup2(x->err[1], 2);
    execprogram(x->l, &x->old);
  }
  x->pid = pid;
  x->exited = false;
  x->hw->state = PROG_RUNNING;
}

// Everything the program has written so far, to pixdev's own streams.
void drain(frontctx *x) {
  char buf[4096];
  for (int k = 0; k < 2; k++) {
    int fd = k ? x->err[0] : x->out[0];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
      ssize_t w = write(k ? 2 : 1, buf, size_t(n));
      (void)w;
    }
  }
}

void reap(frontctx *x, int ws) {
  x->exited = true;
  x->status = decode(ws);
  x->hw->state = PROG_EXITED;
  x->hw->status = x->status;
}

uint32_t fv_panel(void *c, uint8_t lum[FRONT_W * FRONT_H]) {
  hwpage *hw = static_cast<frontctx *>(c)->hw;
  memcpy(lum, hw->blend, sizeof hw->blend);
  return hw->blendseq;
}

void fv_key(void *c, uint8_t row, uint8_t col, int down) {
  hwpage *hw = static_cast<frontctx *>(c)->hw;
  if (row > 15 || col < 1 || col > 6) return;
  img_setkey(hw, row, col, down != 0);
}

void fv_poll(void *c, frontstatus *st) {
  frontctx *x = static_cast<frontctx *>(c);
  if (!x->pid && !x->exited) startfront(x);
  if (!x->exited) {
    int ws;
    if (waitpid(x->pid, &ws, WNOHANG) == x->pid) reap(x, ws);
  }
  st->program = x->hw->program[0] ? x->hw->program : "launcher";
  st->run = x->exited ? RUN_EXITED : (x->hw->paused ? RUN_PAUSED : RUN_RUNNING);
  st->status = x->status;
}

void fv_pause(void *c, int on) {
  hwpage *hw = static_cast<frontctx *>(c)->hw;
  hw->step = 0;
  hw->paused = on ? 1 : 0;
}

// A frame step: the device runs through its next tick and holds again.
void fv_step(void *c) {
  hwpage *hw = static_cast<frontctx *>(c)->hw;
  if (hw->paused) hw->step = 1;
}

void fv_speed(void *c, double f) {
  if (f >= 0.01 && f <= 1000) static_cast<frontctx *>(c)->hw->speed = uint32_t(f * 1000.0 + 0.5);
}

// The launcher again, on a device switched on afresh as for a new run: the
// ended program's vectors and panel settings go, memory stays.
void fv_relaunch(void *c) {
  frontctx *x = static_cast<frontctx *>(c);
  if (!x->exited) return;
  if (pixdev_beside("launcher", x->l.host, sizeof x->l.host) != 0) return;
  snprintf(x->l.argv0, sizeof x->l.argv0, "A:\\LAUNCHER.EXE");
  x->l.hasarg1 = false;
  setuprun(*x->o, x->hw, plat_mem(), x->nkeys);
  memset(x->hw->program, 0, sizeof x->hw->program);
  startfront(x);
}

size_t fv_console(void *c, char *buf, size_t n, int *stream) {
  frontctx *x = static_cast<frontctx *>(c);
  for (int k = 0; k < 2; k++) {
    ssize_t r = read(k ? x->err[0] : x->out[0], buf, n);
    if (r > 0) {
      *stream = k + 1;
      return size_t(r);
    }
  }
  return 0;
}

// Asks the program to stop and waits for it, passing its last words on.
void stopfront(frontctx *x) {
  if (x->exited || !x->pid) return;
  kill(x->pid, SIGTERM);
  timespec t0, t;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (;;) {
    int ws;
    drain(x);
    if (waitpid(x->pid, &ws, WNOHANG) == x->pid) {
      // The stop that was asked for is no news.
      x->exited = true;
      x->status = WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM ? 128 + SIGTERM : decode(ws);
      return;
    }
    clock_gettime(CLOCK_MONOTONIC, &t);
    if (double(t.tv_sec - t0.tv_sec) + double(t.tv_nsec - t0.tv_nsec) / 1e9 > STOP_WAIT_S) {
      kill(x->pid, SIGKILL);
      waitpid(x->pid, &ws, 0);
      fprintf(stderr, "pixdev: the program did not stop when asked; killed\n");
      x->exited = true;
      x->status = 128 + SIGKILL;
      return;
    }
    timespec nap = {0, 10000000};
    nanosleep(&nap, nullptr);
  }
}

int interactive(const runopts &o, const launch &l, hwpage *hw, int nkeys) {
  static frontctx x;
  x.o = &o;
  x.nkeys = nkeys;
  x.hw = hw;
  x.l = l;
  x.pid = 0;
  x.exited = false;
  x.status = 0;
  sigprocmask(SIG_SETMASK, nullptr, &x.old);
  if (makepipe(x.out) != 0 || makepipe(x.err) != 0) {
    fprintf(stderr, "pixdev run: cannot make the console pipes: %s\n", strerror(errno));
    return 1;
  }
  frontview v{};
  v.ctx = &x;
  v.panel = fv_panel;
  v.panelhz = 1e9 / double(TICK_NS);
  v.key = fv_key;
  v.poll = fv_poll;
  v.pause = fv_pause;
  v.step = fv_step;
  v.speed = fv_speed;
  v.basespeed = o.speed;
  v.relaunch = fv_relaunch;
  v.console = fv_console;
  int rc = front_window(&v);
  if (rc == FRONT_NODISPLAY && !x.pid) rc = front_terminal(&v);
  if (!x.pid) {
    if (rc == FRONT_NODISPLAY)
      fprintf(stderr, "pixdev run: no display for a window and no terminal for the terminal "
                      "view; to run without a front end: pixdev run --headless --keys FILE ...\n");
    return PIXDEV_USAGE;
  }
  hw->paused = 0;
  stopfront(&x);
  drain(&x);
  saystopped(hw, x.status);
  return x.status;
}
#endif

}  // namespace

int pixdev_run(int argc, char **argv) {
  runopts o;
  if (parse(argc, argv, &o) != 0) return PIXDEV_USAGE;
  if (o.realtime && !o.headless) {
    bad("--realtime is for headless runs", "--realtime");
    return PIXDEV_USAGE;
  }
  int nkeys = 0;
  if (o.keys) {
    char err[PATH_MAX + 200];
    nkeys = keyscript_load(o.keys, keys, HW_MAXKEYS, err, sizeof err);
    if (nkeys < 0) {
      fprintf(stderr, "pixdev run: %s\n", err);
      return PIXDEV_USAGE;
    }
  }
  // The lock comes before anything is written: a refused run changes nothing.
  char path[PATH_MAX];
  if (int rc = pixdev_image(o.image, path, sizeof path, &lockfd); rc != 0) return rc;
  if (o.report) {
    int fd = open(o.report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      fprintf(stderr, "pixdev run: %s: %s\n", o.report, strerror(errno));
      return PIXDEV_USAGE;
    }
    close(fd);
  }
  plat_toolmode();
  hwpage *hw = plat_hw();
  launch l;
  if (prepare(o, &l) != 0) return PIXDEV_USAGE;
  setuprun(o, hw, plat_mem(), nkeys);
  if (o.headless) return headless(o, l, hw);
#ifdef PIXDEV_FRONT
  return interactive(o, l, hw, nkeys);
#else
  fprintf(stderr, "pixdev run: no front end is built into this pixdev; use --headless\n");
  return PIXDEV_USAGE;
#endif
}
