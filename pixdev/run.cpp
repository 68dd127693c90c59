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

#include "pixdev/keyscript.h"
#include "pixdev/pixdev.h"
#include "pixdev/run.h"
#include "platform/plat.h"

void run_setup(const runopts &o, hwpage *hw, uint8_t *mem, int nkeys) {
  img_boot(mem, hw);
  img_newrun(hw);
  hw->clockmode = o.headless && !o.realtime ? CLOCK_VIRTUAL : CLOCK_REAL;
  hw->speed = uint32_t(o.speed * 1000.0 + 0.5);
  hw->todstart = o.clock;
  hw->variant = o.variant;
  mem[LIN_VARIANT] = o.variant == 'A' ? 'A' : 0;
  hw->randfixed = o.randfixed;
  memcpy(hw->rand, o.rand, 3);
  if (o.until) hw->until = o.untilms ? o.untilms * 1000000ull : 1;
  memcpy(hw->keys, run_keys, sizeof(hwkey) * size_t(nkeys));
  hw->nkeys = uint32_t(nkeys);
  hw->keynext = 0;
  if (o.report) snprintf(hw->report, sizeof hw->report, "%s", o.report);
  for (int i = 0; i < o.nsnaps; i++) {
    hw->snaps[i].at = o.snaps[i].ms * 1000000ull;
    hw->snaps[i].done = 0;
    snprintf(hw->snaps[i].path, sizeof hw->snaps[i].path, "%s", o.snaps[i].path);
  }
  hw->nsnaps = uint32_t(o.nsnaps);
}

// The run's end by --until, when that is how it ended.
void run_saystopped(const hwpage *hw, int status) {
  if (status == 124 && hw->stopped)
    fprintf(stderr, "pixdev: stopped at device time %llu ms (--until)\n",
            (unsigned long long)(hw->now / 1000000u));
}

int pixdev_run(int argc, char **argv) {
  runopts o;
  if (run_parse(argc, argv, &o) != 0) return PIXDEV_USAGE;
  if (o.realtime && !o.headless) {
    run_bad("--realtime is for headless runs", "--realtime");
    return PIXDEV_USAGE;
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
  // The lock comes before anything is written: a refused run changes nothing.
  char path[PATH_MAX];
  if (int rc = pixdev_image(o.image, path, sizeof path, &run_lock); rc != 0) return rc;
  if (o.report) {
    int fd = open(o.report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      fprintf(stderr, "pixdev run: %s: %s\n", o.report, strerror(errno));
      return PIXDEV_USAGE;
    }
    close(fd);
  }
  plat_toolmode();
  hwpage *hw = plat_hw();
  launch l;
  if (run_prepare(o, path, &l) != 0) return PIXDEV_USAGE;
  run_setup(o, hw, plat_mem(), nkeys);
  if (o.headless) return run_headless(o, l, hw);
  return run_interactive(o, l, hw, nkeys);
}
