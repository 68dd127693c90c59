// signals.cpp: stop signals to pixdev become stop requests to the program.
#include "pixdev/signals.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device/image.h"
#include "pixdev/run.h"
#include "platform/plat.h"

namespace {

const int stopsigs[] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t caught = 0;
pid_t parent = 0;
struct sigaction front[3];  // the front end's own handlers, chained to

sigset_t stopset() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : stopsigs) sigaddset(&s, sig);
  return s;
}

// How often device time is looked at while an idle limit applies.
constexpr double IDLE_LOOK_S = 0.25;

double monotonic() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Notes the signal, then runs the front end's handler for it, or, where the
// front end has none (the window takes no SIGHUP), its handler for SIGTERM.
void onstopfront(int sig) {
  if (!caught) caught = sig;
  for (int i = 0; i < 3; i++) {
    if (stopsigs[i] != sig) continue;
    const struct sigaction *a = &front[i];
    if (a->sa_handler == SIG_DFL || a->sa_handler == SIG_IGN) a = &front[0];
    if (a->sa_handler != SIG_DFL && a->sa_handler != SIG_IGN) {
      a->sa_handler(a == &front[0] ? SIGTERM : sig);
    } else {
      // No front end handles stops: pixdev ends by the signal, and its
      // program stops through the parent-death signal.
      signal(sig, SIG_DFL);
      raise(sig);
    }
  }
}

}  // namespace

void sig_hold() {
  parent = getpid();
  sigset_t s = stopset();
  sigprocmask(SIG_BLOCK, &s, nullptr);
}

void sig_child(const sigset_t *oldmask) {
  // Only system calls, on this stack: the process shares pixdev's memory.
  for (int sig = 1; sig < NSIG; sig++) {
    struct sigaction sa;
    if (sigaction(sig, nullptr, &sa) != 0 || sa.sa_handler == SIG_DFL || sa.sa_handler == SIG_IGN)
      continue;
    sa.sa_handler = SIG_DFL;
    sa.sa_flags = 0;
    sigaction(sig, &sa, nullptr);
  }
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  sigset_t m = *oldmask;
  for (int sig : stopsigs) sigdelset(&m, sig);
  sigprocmask(SIG_SETMASK, &m, nullptr);
  if (parent && getppid() != parent) raise(SIGTERM);  // pixdev died before the call
}

int sig_await(pid_t pid, const awaitlimits &w) {
  double t0 = monotonic(), stopby = 0;
  double idlefrom = t0;  // when device time was last seen to move
  uint64_t seen = w.hw ? w.hw->now : 0;
  int why = 0;  // SIG_TIMEDOUT or SIG_IDLE once pixdev itself asked the stop
  sigset_t wake = stopset();
  sigaddset(&wake, SIGCHLD);
  for (;;) {
    int ws;
    pid_t r = waitpid(pid, &ws, WNOHANG);
    if (r == pid) {
      if (why) return why;
      if (caught) return 128 + caught;  // the stop that was asked for is no news
      return run_decode(ws);
    }
    if (r < 0 && errno != EINTR) return 1;
    double now = monotonic(), until = -1;
    if (w.hw && w.hw->now != seen) {
      seen = w.hw->now;
      idlefrom = now;
    }
    if (!why && !caught && w.timeout > 0 && now >= t0 + w.timeout) {
      why = SIG_TIMEDOUT;
    } else if (!why && !caught && w.idle > 0 && now >= idlefrom + w.idle) {
      why = SIG_IDLE;
    }
    if (why && stopby == 0) {
      kill(pid, SIGTERM);
      stopby = now + SIG_STOPWAIT_S;
    }
    if (stopby > 0) {
      until = stopby;
    } else {
      if (w.timeout > 0) until = t0 + w.timeout;
      if (w.idle > 0) until = until < 0 ? now + IDLE_LOOK_S : std::min(until, now + IDLE_LOOK_S);
    }
    if (stopby > 0 && now >= stopby) {
      kill(pid, SIGKILL);
      waitpid(pid, &ws, 0);
      fprintf(stderr, "pixdev: the program did not stop when asked; killed\n");
      return why ? why : 128 + caught;
    }
    siginfo_t si;
    int got;
    if (until < 0) {
      got = sigwaitinfo(&wake, &si);
    } else {
      double left = std::max(until - now, 0.0);
      timespec ts = {time_t(left), long((left - double(time_t(left))) * 1e9)};
      got = sigtimedwait(&wake, &si, &ts);
    }
    if (got > 0 && got != SIGCHLD && !caught) {
      caught = got;
      if (stopby == 0) {
        kill(pid, SIGTERM);
        stopby = monotonic() + SIG_STOPWAIT_S;
      }
    }
  }
}

int sig_waitstop(double seconds) {
  sigset_t s = stopset();
  timespec ts = {time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
  int got = sigtimedwait(&s, nullptr, &ts);
  if (got <= 0) return 0;
  if (!caught) caught = got;
  return got;
}

void sig_chainfront() {
  static bool done = false;
  if (done) return;
  done = true;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = onstopfront;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 3; i++) sigaction(stopsigs[i], &sa, &front[i]);
  plat_catchbus();  // a fault on an image cut short is the platform's to handle
  sigset_t s = stopset();
  sigprocmask(SIG_UNBLOCK, &s, nullptr);
}

void sig_holdagain() {
  sigset_t s = stopset();
  sigprocmask(SIG_BLOCK, &s, nullptr);
}

int sig_caught() { return caught; }

bool sig_imagelost(int fd, const char *path, int status) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size >= off_t(IMG_SIZE)) return false;
  if (status != PLAT_NOIMAGE)
    fprintf(stderr,
            "pixdev: the device image %s was cut short by another process; the run "
            "cannot go on\n",
            path);
  return true;
}

int run_decode(int ws) {
  if (WIFEXITED(ws)) return WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) {
    fprintf(stderr, "pixdev: the program died of signal %d\n", WTERMSIG(ws));
    return 128 + WTERMSIG(ws);
  }
  return 1;
}
