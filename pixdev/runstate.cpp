// runstate.cpp: what the steps of a run share: the key script, the run
// lock, the report's fd, the hardware page made ready, and the word on a
// stop at the run's end time.
#include <climits>
#include <cstdio>
#include <cstring>

#include "pixdev/keyscript.h"
#include "pixdev/run.h"
#include "platform/dos.h"

hwkey run_keys[HW_MAXKEYS];
int run_lock = -1;
int run_reportfd = -1;
bool run_reportout = false;
bool run_hourlimit = false;

bool run_strict = false;

int run_loadkeys(const runopts &o) {
  if (!o.keys) return 0;
  char err[PATH_MAX + 200];
  int nkeys = keyscript_load(o.keys, run_keys, HW_MAXKEYS, err, sizeof err);
  if (nkeys < 0) fprintf(stderr, "pixdev run: %s\n", err);
  return nkeys;
}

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
  if (run_reportout)
    snprintf(hw->report, sizeof hw->report, "/dev/fd/%d", run_reportfd);
  else if (o.report)
    snprintf(hw->report, sizeof hw->report, "%s", o.report);
  for (int i = 0; i < o.nsnaps; i++) {
    hw->snaps[i].at = o.snaps[i].ms * 1000000ull;
    hw->snaps[i].done = 0;
    hw->snaps[i].still = o.stillsnaps;
    snprintf(hw->snaps[i].path, sizeof hw->snaps[i].path, "%s", o.snaps[i].path);
  }
  hw->nsnaps = uint32_t(o.nsnaps);
  for (int i = 0; i < o.ndumps; i++) {
    hw->dumps[i].at = o.dumps[i].ms * 1000000ull;
    hw->dumps[i].done = 0;
    snprintf(hw->dumps[i].path, sizeof hw->dumps[i].path, "%s", o.dumps[i].path);
  }
  hw->ndumps = uint32_t(o.ndumps);
  // The inspector: the front ends' panel, and the dumps, count the frames;
  // the front ends read the program's own state from the channel as it
  // runs (a headless run reads the channel only at its end).
  bool panel = !o.headless;
  hw->inspect = panel || o.ndumps > 0;
  hw->runflags =
      uint8_t((o.nowait ? RUNFLAG_NOWAIT : 0) | (o.traceback ? RUNFLAG_TRACEBACK : 0) |
              (o.strict || run_strict ? RUNFLAG_STRICT : 0) | (panel ? RUNFLAG_INSPECT : 0));
}

// The run's end by --until (or the hour limit), when that is how it ended.
void run_saystopped(const hwpage *hw, int status) {
  if (status != 124 || !hw->stopped) return;
  unsigned long long ms = (unsigned long long)(hw->now / 1000000u);
  if (run_hourlimit)
    fprintf(stderr, "pixdev: stopped at device time %llu ms; give --until to run longer\n", ms);
  else
    fprintf(stderr, "pixdev: stopped at device time %llu ms (--until)\n", ms);
}
