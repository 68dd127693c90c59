// run.cpp: `pixdev run`: a program on the device, headless or in a front end.
//
// pixdev prepares the hardware page (clock mode, key script, stop time,
// report, snapshots), then forks and execs the program beside it with the
// image named in its environment. The program's own platform does the
// rest: it keeps the clock, delivers ticks and key events, writes report
// lines and snapshots, and stops itself at --until. pixdev waits, enforces
// --timeout, and passes the exit status on.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "pixdev/expect.h"
#include "pixdev/keyscript.h"
#include "pixdev/imagefile.h"
#include "pixdev/pixdev.h"
#include "pixdev/restore.h"
#include "pixdev/run.h"
#include "pixdev/signals.h"
#include "platform/plat.h"

namespace {

// A headless run in virtual time without --until or --timeout stops at one
// device hour, so that a script waiting for a key that never comes ends.
constexpr uint64_t HOUR_MS = 3600000;

}  // namespace

int pixdev_run(int argc, char **argv) {
  sig_hold();
  runopts o;
  if (run_parse(argc, argv, &o) != 0) return PIXDEV_USAGE;
  if (o.realtime && !o.headless) {
    run_bad("--realtime is for headless runs", "--realtime");
    return PIXDEV_USAGE;
  }
  // Report lines and snapshots are written by the device's tick in virtual
  // time; in real time the tick runs in a signal handler, which must not.
  if ((o.report || o.nsnaps) && (!o.headless || o.realtime)) {
    run_bad("--report and --snap are for headless runs in virtual time", o.realtime ? "--realtime"
                                                                         : o.report ? "--report"
                                                                                    : "--snap");
    return PIXDEV_USAGE;
  }
  if (o.headless && !o.realtime && !o.until && !(o.timeout > 0)) {
    o.until = true;
    o.untilms = HOUR_MS;
    run_hourlimit = true;
  }
  int nkeys = 0;
  if (o.keys) {
    char err[PATH_MAX + 200];
    nkeys = keyscript_load(o.keys, run_keys, HW_MAXKEYS, err, sizeof err);
    if (nkeys < 0) {
      fprintf(stderr, "pixdev run: %s\n", err);
      return PIXDEV_USAGE;
    }
  }
  if (o.expect && expect_begin(o) != 0) return PIXDEV_USAGE;
  if (o.watch && (o.headless || o.exec || strcmp(o.program, "launcher") == 0 ||
                  strcmp(o.program, "PIXVM") == 0)) {
    run_bad("--watch is for a script FILE in the window or the terminal view", o.program);
    return PIXDEV_USAGE;
  }
  // The lock comes before anything is written: a refused run changes nothing.
  char path[PATH_MAX];
  if (int rc = pixdev_image(o.image, path, sizeof path, &run_lock); rc != 0) return rc;
  if (o.report) {
    // Held open for the whole run, and its last line written through it:
    // a FIFO's reader then sees one stream from the first line to the last,
    // however many times the programs open it.
    run_reportfd = open(o.report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (run_reportfd < 0) {
      fprintf(stderr, "pixdev run: %s: %s\n", o.report, strerror(errno));
      return PIXDEV_USAGE;
    }
  }
  plat_toolmode();
  hwpage *hw = plat_hw();
  const char *base = strrchr(o.exec ? o.exec : o.program, '/');
  if (restore_beforerun(path, run_lock, hw, base ? base + 1 : o.exec ? o.exec : o.program) != 0)
    return PIXDEV_USAGE;
  launch l;
  if (o.watch) {
    snprintf(l.image, sizeof l.image, "%s", path);  // the front end compiles and installs
  } else if (run_prepare(o, path, &l) != 0) {
    restore_afterrun(path, hw);
    return PIXDEV_USAGE;
  }
  if (o.expect && expect_keep(o, hw, plat_mem()) != 0) {
    restore_afterrun(path, hw);
    return PIXDEV_USAGE;
  }
  run_setup(o, hw, plat_mem(), nkeys);
  int status;
  if (o.expect)
    status = expect_end(o, l, hw, plat_mem(), nkeys, run_headless(o, l, hw));
  else
    status = o.headless ? run_headless(o, l, hw) : run_interactive(o, l, hw, nkeys);
  if (status != PLAT_NOIMAGE || !sig_imagelost(run_lock, path, status)) restore_afterrun(path, hw);
  return status;
}
