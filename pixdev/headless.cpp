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

#include "pixdev/run.h"
#include "pixdev/signals.h"
#include "platform/plat.h"

namespace {

pid_t start(const launch &l, const sigset_t *oldmask) {
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) run_exec(l, oldmask);
  return pid;
}

void reportline(const char *report, int status) {
  if (!report) return;
  if (run_reportfd < 0) {  // a report that pixdev did not open itself (--expect's own)
    FILE *f = fopen(report, "a");
    if (!f) return;
    fprintf(f, "exit %d\n", status);
    fclose(f);
    return;
  }
  // O_APPEND is not set on it: the programs' lines went in after its start.
  lseek(run_reportfd, 0, SEEK_END);
  dprintf(run_reportfd, "exit %d\n", status);
  close(run_reportfd);
  run_reportfd = -1;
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
  int status = sig_await(pid, o.timeout);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  // A file cut short under the mapping: nothing more is read from it.
  if (sig_imagelost(run_lock, l.image, status)) {
    reportline(o.report, PLAT_NOIMAGE);
    return PLAT_NOIMAGE;
  }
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
  for (uint32_t i = 0; i < hw->nsnaps && i < uint32_t(HW_MAXSNAPS); i++) {
    const hwsnap &s = hw->snaps[i];
    if (s.done == 2) fprintf(stderr, "pixdev: cannot write snapshot %s\n", s.path);
    if (s.done == 0)
      fprintf(stderr, "pixdev: no snapshot %s: the run ended at device time %llu ms\n", s.path,
              (unsigned long long)(hw->now / 1000000u));
  }
  reportline(o.report, status);
  return status;
}

