// interactive.cpp: a run in real time in a front end (the window, else the
// terminal view).
//
// The program starts once a front end is up (at its first poll), so that a
// run with nowhere to show the device never starts one. It runs in a process
// group of its own, so that Ctrl-C in the terminal reaches pixdev alone, and
// writes its standard output and error into two pipes that the front end
// reads through view.console. pixdev ends it by SIGTERM, which the platform
// turns into a stop at the program's next safe point (a halt, a key read, an
// exec), so no memory-directory change is left half-done; a program that
// does not stop within STOP_WAIT_S is killed.

#include <cerrno>
#include <string>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "front/front.h"
#include "pixdev/inspector.h"
#include "pixdev/pixdev.h"
#include "pixdev/run.h"
#include "pixdev/signals.h"
#include "pixdev/watch.h"
#include "platform/plat.h"

const runcompanion *run_companion = nullptr;

namespace {

constexpr double STOP_WAIT_S = 3.0;
constexpr size_t HELD_MAX = 1 << 20;  // bytes of a stream held for the front end, the newest kept
constexpr int64_t SIZE_LOOK_NS = 250000000;  // how often the image file's size is looked at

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
  // What was written (standard output, error) and read off the pipes
  // while a program stopped, and pixc's messages at a restart: the front
  // end's console takes it before anything newer.
  std::string held[2];
  bool lost;       // the image was cut short
  int64_t sizeat;  // when the image file's size was last looked at (ns, 0 never)
};

int makepipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  return 0;
}

// A new program's own state is unknown until it says it: what the last
// one sent is read first, so that none of it comes after, and forgotten.
// A debugger beside the run reads the channel itself while a program
// runs, not between two: without this its reader would take the last
// one's packets as the new one's.
void forgetstate() {
  run_notesdrain(run_channel());
  run_inspectforget();
}

void startfront(frontctx *x) {
  forgetstate();
  if (run_companion) run_companion->onstart();
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);  // the program reads no terminal
  runio io = {in, x->out[1], x->err[1]};             // in: -1 leaves pixdev's
  pid_t pid = run_spawn(x->l, &x->old, &io);
  if (in >= 0) close(in);
  if (pid < 0) {
    fprintf(stderr, "pixdev run: cannot fork: %s\n", strerror(errno));
    x->exited = true;
    x->status = 1;
    return;
  }
  x->pid = pid;
  x->exited = false;
  x->hw->state = PROG_RUNNING;
}

// Everything the program has written so far, held for the front end, so
// that the pipes never fill while it is asked to stop.
void drain(frontctx *x) {
  char buf[4096];
  for (int k = 0; k < 2; k++) {
    int fd = k ? x->err[0] : x->out[0];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
      std::string &h = x->held[k];
      h.append(buf, size_t(n));
      if (h.size() > HELD_MAX) h.erase(0, h.size() - HELD_MAX);
    }
  }
}

// After the front end: what it did not take, to pixdev's own streams.
void passheld(frontctx *x) {
  drain(x);
  for (int k = 0; k < 2; k++) {
    ssize_t w = write(k ? 2 : 1, x->held[k].data(), x->held[k].size());
    (void)w;
    x->held[k].clear();
  }
}

void reap(frontctx *x, int ws) {
  x->exited = true;
  x->status = run_decode(ws);
  x->hw->state = PROG_EXITED;
  x->hw->status = x->status;
}

uint32_t fv_panel(void *c, uint8_t lum[FRONT_W * FRONT_H]) {
  hwpage *hw = static_cast<frontctx *>(c)->hw;
  memcpy(lum, hw->blend, sizeof hw->blend);
  return hw->blendseq;
}

void fv_inspect(void *c, inspectrec *r) {
  run_inspect(plat_mem(), static_cast<frontctx *>(c)->hw, r);
}

void fv_key(void *c, uint8_t row, uint8_t col, int down) {
  hwpage *hw = static_cast<frontctx *>(c)->hw;
  if (row > 15 || col < 1 || col > 6) return;
  img_setkey(hw, row, col, down != 0);
}

void stopfront(frontctx *x);

// The program again (--watch: after a save; R, Ctrl+R). The last one's
// final output and the compile messages go to the front end's console
// (and, from the window, on to pixdev's standard output and error); a
// compile error stays on the panel until the next save or restart.
void restart(frontctx *x) {
  stopfront(x);
  drain(x);
  FILE *msgs = tmpfile();
  fflush(stderr);
  int saved = dup(2);
  if (msgs) dup2(fileno(msgs), 2);
  char image[sizeof x->l.image];
  snprintf(image, sizeof image, "%s", x->l.image);
  int rc = run_prepare(*x->o, image, &x->l);
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  if (msgs) {
    rewind(msgs);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, msgs)) > 0) text.append(buf, n);
    fclose(msgs);
  }
  x->held[1] += text;
  run_setup(*x->o, x->hw, plat_mem(), x->nkeys);
  if (rc != 0) {
    forgetstate();
    watch_showtext(plat_mem(), x->hw, text);
    snprintf(x->hw->program, sizeof x->hw->program, "pixc");
    x->exited = true;
    x->status = PIXDEV_USAGE;
    x->hw->state = PROG_EXITED;
    x->hw->status = x->status;
    return;
  }
  startfront(x);
}

// Whether the image file is now shorter than the image. Its size is looked
// at four times a second, not at every look at the panel (up to one a
// display frame): a page past the cut that is touched meanwhile raises
// SIGBUS, which plat_lost reports at once.
bool cutshort(frontctx *x) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  int64_t ns = int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
  if (x->sizeat && ns - x->sizeat < SIZE_LOOK_NS) return false;
  x->sizeat = ns;
  return sig_imagelost(run_lock, x->l.image, 0);
}

void fv_poll(void *c, frontstatus *st) {
  frontctx *x = static_cast<frontctx *>(c);
  sig_chainfront();
  // The image cut short: zero pages stand in for it, and the loop ends.
  if (!x->lost && (plat_lost() || cutshort(x))) {
    if (plat_lost()) sig_imagelost(run_lock, x->l.image, 0);
    plat_detach();
    x->lost = true;
    raise(SIGTERM);
  }
  if (x->o->watch && !x->lost && (x->pid || x->exited) && watch_saved()) restart(x);
  if (!x->pid && !x->exited) {
    if (x->o->watch)
      restart(x);  // the first compile too shows its errors in the front end
    else
      startfront(x);
  }
  if (!x->exited) {
    int ws;
    if (waitpid(x->pid, &ws, WNOHANG) == x->pid) reap(x, ws);
  }
  // The program's lines for pixdev's standard error wait for the run's end,
  // where they disturb no front end (a debugger reads the channel itself).
  if (!run_companion) run_notesdrain(run_channel());
  st->program = x->hw->program[0] ? x->hw->program : "launcher";
  st->run = x->exited ? FRONT_EXITED : (x->hw->paused ? FRONT_PAUSED : FRONT_RUNNING);
  st->status = x->status;
  st->note = nullptr;
  st->quit = 0;
  if (run_companion) {
    st->quit = run_companion->onpoll();
    st->note = run_companion->note();
  }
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

// R at the end, Ctrl+R at any time: what was run runs again, on a device
// switched on afresh as for a new run (the program stopped first, its
// vectors and panel settings gone, memory kept); a script FILE is compiled
// and installed again, so an edit since counts.
void fv_relaunch(void *c) {
  frontctx *x = static_cast<frontctx *>(c);
  memset(x->hw->program, 0, sizeof x->hw->program);
  restart(x);
}

size_t fv_console(void *c, char *buf, size_t n, int *stream) {
  frontctx *x = static_cast<frontctx *>(c);
  for (int k = 0; k < 2; k++) {
    std::string &h = x->held[k];
    if (h.empty()) continue;
    size_t m = h.size() < n ? h.size() : n;
    memcpy(buf, h.data(), m);
    h.erase(0, m);
    *stream = k + 1;
    return m;
  }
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
      x->status = WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM ? 128 + SIGTERM : run_decode(ws);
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

}  // namespace

int run_interactive(const runopts &o, const launch &l, hwpage *hw, int nkeys) {
  static frontctx x;
  x.o = &o;
  x.nkeys = nkeys;
  x.hw = hw;
  x.l = l;
  x.pid = 0;
  x.exited = false;
  x.status = 0;
  x.lost = false;
  x.sizeat = 0;
  x.held[0].clear();
  x.held[1].clear();
  sigprocmask(SIG_SETMASK, nullptr, &x.old);
  if (o.watch) watch_begin(o.program);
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
  v.note = o.nowait ? "waits skipped" : nullptr;
  v.console = fv_console;
  v.inspect = fv_inspect;
  v.prompt = run_companion ? run_companion->prompt : nullptr;
  int rc = front_window(&v);
  if (rc == FRONT_NODISPLAY && !x.pid) rc = front_terminal(&v);
  if (!x.pid) {
    if (rc == FRONT_NODISPLAY && run_companion)
      fprintf(stderr,
              "pixdev debug: no display for a window and no terminal for the terminal "
              "view; give --headless, or --dap\n");
    else if (rc == FRONT_NODISPLAY)
      fprintf(stderr,
              "pixdev run: no display for a window and no terminal for the terminal "
              "view; to run without a front end: pixdev run --headless --keys FILE ...\n");
    return PIXDEV_USAGE;
  }
  sig_holdagain();
  if (x.lost) {
    if (!x.exited) kill(x.pid, SIGKILL);
    return PLAT_NOIMAGE;
  }
  hw->paused = 0;
  // Quitting while the program runs stops it; that is said, with the status
  // pixdev then ends with (128 + 15: asked to stop by SIGTERM).
  bool running = !x.exited;
  stopfront(&x);
  passheld(&x);
  // What the program said after the front end's last look, a debugger's
  // session beside it or not.
  run_notesdrain(run_channel());
  run_notesflush(true);
  if (running) fprintf(stderr, "pixdev: stopped; the program ended with status %d\n", x.status);
  run_saystopped(hw, x.status);
  return sig_caught() ? 128 + sig_caught() : x.status;
}
