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

int run_finish(const runopts &o, hwpage *hw, int status) {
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
  for (uint32_t i = 0; i < hw->ndumps && i < uint32_t(HW_MAXSNAPS); i++) {
    const hwsnap &d = hw->dumps[i];
    if (d.done == 2) {
      fprintf(stderr, "pixdev: cannot write dump %s\n", d.path);
      incomplete = true;
    }
    if (d.done == 0)
      fprintf(stderr, "pixdev: no dump %s: the run ended at device time %llu ms\n", d.path,
              (unsigned long long)(hw->now / 1000000u));
  }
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
