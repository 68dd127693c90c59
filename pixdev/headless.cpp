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
  run_notesdrain(run_channel());
  run_notesflush(true);
  // A file cut short under the mapping: nothing more is read from it.
  if (sig_imagelost(run_lock, l.image, status)) {
    run_reportline(o.report, PLAT_NOIMAGE);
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
  return run_finish(o, hw, status);
}
