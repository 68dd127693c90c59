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
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pixdev/expect.h"
#include "pixdev/fifoout.h"
#include "pixdev/imagefile.h"
#include "pixdev/pixdev.h"
#include "pixdev/restore.h"
#include "pixdev/run.h"
#include "pixdev/signals.h"
#include "platform/plat.h"

namespace {

// Nor does a loop that calls nothing of the device's, which passes no
// device time: such a run stops after this many seconds of wall time with
// the device clock standing. PIXDEV_IDLE_S sets another limit (for tests).
constexpr double IDLE_S = 30;

double idlelimit() {
  const char *v = getenv("PIXDEV_IDLE_S");
  char *end = nullptr;
  double s = v ? strtod(v, &end) : 0;
  return v && *v && end && *end == 0 && s > 0 ? s : IDLE_S;
}

// Whether the output file at path (or on fd when path is null) is the image
// or its copy from before the run, which writing it would destroy.
bool isimage(const char *image, const char *path, int fd) {
  struct stat out, st;
  if (path ? stat(path, &out) != 0 : fstat(fd, &out) != 0) return false;
  char before[PATH_MAX];
  bool kept = restore_keptpath(image, before, sizeof before) == 0;
  const char *files[2] = {image, kept ? before : image};
  for (const char *p : files)
    if (stat(p, &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino) return true;
  return false;
}

// The report, the snapshots and the dumps are never the image the run stands on (a
// path, a link or /dev/fd/N to it): 0, or PIXDEV_USAGE after a message.
int outputsapart(const runopts &o, const char *image) {
  bool out = o.report && strcmp(o.report, "-") == 0;
  const char *hit = o.report && isimage(image, out ? nullptr : o.report, STDOUT_FILENO)
                        ? (out ? "standard output" : o.report)
                        : nullptr;
  for (int i = 0; !hit && i < o.nsnaps; i++)
    if (isimage(image, o.snaps[i].path, -1)) hit = o.snaps[i].path;
  for (int i = 0; !hit && i < o.ndumps; i++)
    if (isimage(image, o.dumps[i].path, -1)) hit = o.dumps[i].path;
  if (!hit) return 0;
  fprintf(stderr, "pixdev run: %s is the device image or its copy; nothing was written\n", hit);
  return PIXDEV_USAGE;
}

}  // namespace

bool run_stillsnaps = false;

int pixdev_run(int argc, char **argv) { return run_command(argc, argv, nullptr); }

int run_command(int argc, char **argv, runbody body) {
  sig_hold();
  runopts o;
  if (run_parse(argc, argv, &o) != 0) return PIXDEV_USAGE;
  // A debug session talks over standard input and output (its prompt, or
  // the adapter's protocol): neither is left for "-".
  auto dash = [](const char *v) { return v && strcmp(v, "-") == 0; };
  if (body && (dash(o.program) || dash(o.keys) || dash(o.report))) {
    run_bad("pixdev debug talks over standard input and output; '-' is for pixdev run", "-");
    return PIXDEV_USAGE;
  }
  o.stillsnaps = run_stillsnaps;
  if (o.realtime && !o.headless) {
    run_bad("--realtime is for headless runs", "--realtime");
    return PIXDEV_USAGE;
  }
  // Report lines, snapshots and dumps are written by the device's tick in
  // virtual time; in real time the tick runs in a signal handler, which must
  // not.
  if ((o.report || o.nsnaps) && (!o.headless || o.realtime)) {
    run_bad("--report and --snap are for headless runs in virtual time", o.realtime ? "--realtime"
                                                                         : o.report ? "--report"
                                                                                    : "--snap");
    return PIXDEV_USAGE;
  }
  if (o.ndumps && (!o.headless || o.realtime)) {
    run_bad("--dump is for headless runs in virtual time", o.realtime ? "--realtime" : "--dump");
    return PIXDEV_USAGE;
  }
  if (o.headless && !o.until && !(o.timeout > 0)) {
    o.idle = idlelimit();
    if (!o.realtime) {
      o.until = true;
      o.untilms = HOUR_MS;
      run_hourlimit = true;
    }
  }
  int nkeys = run_loadkeys(o);
  if (nkeys < 0) return PIXDEV_USAGE;
  if (o.expect && expect_begin(o) != 0) return PIXDEV_USAGE;
  if (o.watch && (o.headless || o.exec || strcmp(o.program, "launcher") == 0 ||
                  strcmp(o.program, "PIXVM") == 0)) {
    run_bad("--watch is for a script FILE in the window or the terminal view", o.program);
    return PIXDEV_USAGE;
  }
  // The lock comes before anything is written: a refused run changes nothing.
  char path[PATH_MAX];
  if (int rc = pixdev_image(o.image, path, sizeof path, &run_lock); rc != 0) return rc;
  if (int rc = outputsapart(o, path); rc != 0) return rc;
  if (o.report && strcmp(o.report, "-") == 0) {
    // Standard output, handed to the programs as a descriptor of its own
    // (their own standard output joins their standard error).
    run_reportfd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    run_reportout = run_reportfd >= 0;
    if (run_reportfd < 0) {
      fprintf(stderr, "pixdev run: --report -: no standard output: %s\n", strerror(errno));
      return PIXDEV_USAGE;
    }
  } else if (o.report) {
    // Held open for the whole run, and its last line written through it:
    // a FIFO's reader then sees one stream from the first line to the last,
    // however many times the programs open it.
    run_reportfd = fifoout_open(o.report);
    if (run_reportfd == FIFOOUT_STOPPED) return 128 + sig_caught();
    if (run_reportfd == FIFOOUT_NOTFIFO) {
      if (run_openreport(o.report) != 0) return PIXDEV_USAGE;
    } else if (run_reportfd < 0) {
      fprintf(stderr, "pixdev run: %s: %s\n", o.report, strerror(errno));
      return PIXDEV_USAGE;
    }
  }
  // A snapshot into a FIFO: its reader is waited for now, and pixdev holds
  // the FIFO open until it ends (the descriptor is never closed), so that
  // the program's own open at the snapshot's tick finds the reader there.
  for (int i = 0; i < o.nsnaps; i++)
    if (fifoout_open(o.snaps[i].path) == FIFOOUT_STOPPED) return 128 + sig_caught();
  for (int i = 0; i < o.ndumps; i++)
    if (fifoout_open(o.dumps[i].path) == FIFOOUT_STOPPED) return 128 + sig_caught();
  plat_toolmode();
  hwpage *hw = plat_hw();
  const char *ran = o.exec ? o.exec : strcmp(o.program, "-") == 0 ? "stdin" : o.program;
  const char *base = strrchr(ran, '/');
  if (restore_beforerun(path, run_lock, hw, base ? base + 1 : ran) != 0) return PIXDEV_USAGE;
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
  if (body)
    status = body(o, l, hw, nkeys);
  else if (o.expect)
    status = expect_end(o, l, hw, plat_mem(), nkeys, run_headless(o, l, hw));
  else
    status = o.headless ? run_headless(o, l, hw) : run_interactive(o, l, hw, nkeys);
  if (status != PLAT_NOIMAGE || !sig_imagelost(run_lock, path, status)) restore_afterrun(path, hw);
  return status;
}
