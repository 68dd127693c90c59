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
#include "pixdev/signals.h"
#include "platform/plat.h"

namespace {

// The report's last line; 0, or the errno of the failure. The report pixdev
// opened at the run's start is written through its fd and closed (a FIFO's
// reader then sees one stream); one it did not open (--expect's own) by name.
int reportline(const char *report, int status) {
  if (!report) return 0;
  if (run_reportfd < 0) {
    FILE *f = fopen(report, "a");
    if (!f) return errno ? errno : EIO;
    fprintf(f, "exit %d\n", status);
    int failed = ferror(f);
    if (fclose(f) != 0 || failed) return errno ? errno : EIO;
    return 0;
  }
  // O_APPEND is not set on it: the programs' lines went in after its start.
  lseek(run_reportfd, 0, SEEK_END);
  char line[32];
  int n = snprintf(line, sizeof line, "exit %d\n", status);
  ssize_t w = write(run_reportfd, line, size_t(n));
  int e = w == ssize_t(n) ? 0 : w < 0 ? errno : ENOSPC;
  if (close(run_reportfd) != 0 && e == 0) e = errno;
  run_reportfd = -1;
  return e;
}

}  // namespace

int run_headless(const runopts &o, const launch &l, hwpage *hw) {
  sigset_t chld, old;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &old);
  pid_t pid = run_spawn(l, &old);
  if (pid < 0) {
    fprintf(stderr, "pixdev run: cannot fork: %s\n", strerror(errno));
    return 1;
  }
  awaitlimits w;
  w.timeout = o.timeout;
  w.idle = o.idle;
  w.hw = hw;
  int status = sig_await(pid, w);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  // A file cut short under the mapping: nothing more is read from it.
  if (sig_imagelost(run_lock, l.image, status)) {
    reportline(o.report, PLAT_NOIMAGE);
    return PLAT_NOIMAGE;
  }
  if (status == SIG_TIMEDOUT) {
    fprintf(stderr, "pixdev: timeout: stopped after %g s of wall time (device time %llu ms)\n",
            o.timeout, (unsigned long long)(hw->now / 1000000u));
    status = 124;
  } else if (status == SIG_IDLE) {
    fprintf(stderr,
            "pixdev: stopped at device time %llu ms: no device time passed in %g s of wall "
            "time, likely an endless loop that calls nothing of the device's; give --timeout "
            "to let it run longer\n",
            (unsigned long long)(hw->now / 1000000u), o.idle);
    status = 124;
  } else {
    run_saystopped(hw, status);
  }
  hw->state = PROG_EXITED;
  hw->status = status;
  if (hw->strayisr)
    fprintf(stderr,
            "pixdev: %u interrupt calls went through vectors no live handler is "
            "registered under; each acted as a bare return\n",
            unsigned(hw->strayisr));
  bool incomplete = false;
  for (uint32_t i = 0; i < hw->nsnaps && i < uint32_t(HW_MAXSNAPS); i++) {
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
    fprintf(stderr, "pixdev: the report %s is incomplete: %s\n",
            run_reportout ? "on standard output" : o.report, strerror(err));
    incomplete = true;
  }
  if (incomplete) {
    fprintf(stderr,
            "pixdev: the run's outputs are incomplete (status %d); the program ended with "
            "status %d\n",
            PIXDEV_INCOMPLETE, status);
    return PIXDEV_INCOMPLETE;
  }
  return status;
}
