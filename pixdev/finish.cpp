// finish.cpp: the report of a headless run, opened at its start, and the
// run's end said as pixdev says it: stray interrupt calls, snapshots and
// dumps not written, the report's last line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "pixdev/pixdev.h"
#include "pixdev/run.h"

int run_openreport(const char *report) {
  run_reportfd = open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (run_reportfd >= 0) return 0;
  fprintf(stderr, "pixdev run: %s: %s\n", report, strerror(errno));
  return -1;
}

int run_reportline(const char *report, int status) {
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

namespace {

// Says which of n outputs due at a device time (snapshots, dumps: what)
// were not written; true when one of them could not be.
bool saymissed(const hwpage *hw, const hwsnap *list, uint32_t n, const char *what) {
  bool failed = false;
  for (uint32_t i = 0; i < n && i < uint32_t(HW_MAXSNAPS); i++) {
    const hwsnap &s = list[i];
    if (s.done == 2) {
      fprintf(stderr, "pixdev: cannot write %s %s\n", what, s.path);
      failed = true;
    }
    if (s.done == 0)
      fprintf(stderr, "pixdev: no %s %s: the run ended at device time %llu ms\n", what, s.path,
              (unsigned long long)(hw->now / 1000000u));
  }
  return failed;
}

}  // namespace

int run_finish(const runopts &o, hwpage *hw, int status) {
  hw->state = PROG_EXITED;
  hw->status = status;
  if (hw->strayisr)
    fprintf(stderr,
            "pixdev: %u interrupt calls went through vectors no live handler is "
            "registered under; each acted as a bare return\n",
            unsigned(hw->strayisr));
  bool incomplete = false;
  if (saymissed(hw, hw->snaps, hw->nsnaps, "snapshot")) incomplete = true;
  if (saymissed(hw, hw->dumps, hw->ndumps, "dump")) incomplete = true;
  errno = 0;
  int err = hw->reporterr ? hw->reporterr : run_reportline(o.report, status);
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
