// headless.cpp: a run without a front end, in virtual time unless
// --realtime: pixdev starts the program, waits for it within --timeout,
// and passes its exit status on after the report's last line.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

#include "pixdev/pixdev.h"
#include "pixdev/run.h"

namespace {

pid_t start(const launch &l, const sigset_t *oldmask) {
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) run_exec(l, oldmask);
  return pid;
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
    if (r == pid) return run_decode(ws);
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

// The report's last line; 0, or the errno of the failure.
int reportline(const char *report, int status) {
  if (!report) return 0;
  FILE *f = fopen(report, "a");
  if (!f) return errno ? errno : EIO;
  fprintf(f, "exit %d\n", status);
  int failed = ferror(f);
  if (fclose(f) != 0 || failed) return errno ? errno : EIO;
  return 0;
}

}  // namespace

int run_headless(const runopts &o, const launch &l, hwpage *hw) {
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
    run_saystopped(hw, status);
  }
  hw->state = PROG_EXITED;
  hw->status = status;
  if (hw->strayisr)
    fprintf(stderr, "pixdev: %u interrupt calls went through vectors no live handler is "
            "registered under; each acted as a bare return\n", unsigned(hw->strayisr));
  bool incomplete = false;
  for (uint32_t i = 0; i < hw->nsnaps; i++) {
    const hwsnap &s = hw->snaps[i];
    if (s.done == 2) {
      fprintf(stderr, "pixdev: cannot write snapshot %s\n", s.path);
      incomplete = true;
    }
    if (s.done == 0)
      fprintf(stderr, "pixdev: no snapshot %s: the run ended at device time %llu ms\n", s.path,
              (unsigned long long)(hw->now / 1000000u));
  }
  errno = 0;
  int err = hw->reporterr ? hw->reporterr : reportline(o.report, status);
  if (err) {
    fprintf(stderr, "pixdev: the report %s is incomplete: %s\n", o.report, strerror(err));
    incomplete = true;
  }
  if (incomplete) {
    fprintf(stderr, "pixdev: the run's outputs are incomplete (status %d); the program ended with "
            "status %d\n", PIXDEV_INCOMPLETE, status);
    return PIXDEV_INCOMPLETE;
  }
  return status;
}

