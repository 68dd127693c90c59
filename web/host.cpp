// host.cpp: the web device's host module: what pixdev does on either side
// of a run (its options, the key script, installing a script, making the
// hardware page ready, saying how the run ended), for web/runner.js, which
// holds the image and starts the programs.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <emscripten.h>

#include "launcher/handover.h"
#include "pixdev/pixdev.h"
#include "pixdev/run.h"
#include "platform/plat.h"

namespace {

runopts opts;
int nkeys = 0;
char argv0[32];
char arg1[HANDOVER_ARGLEN];

// The options the web device has (a value follows all but the flags);
// any other is refused. n: the length of the option's name in a.
bool known(const char *a, size_t n, bool *flag) {
  static const char *const names[] = {"--headless", "--no-wait", "--image", "--keys",
                                      "--report",   "--snap",    "--until"};
  for (size_t k = 0; k < sizeof names / sizeof names[0]; k++)
    if (strlen(names[k]) == n && strncmp(a, names[k], n) == 0) {
      *flag = k < 2;
      return true;
    }
  return false;
}

// 0, or PIXDEV_USAGE after a message: an option the web device lacks, or
// "-" (standard input or output) where the native device takes it.
int screen(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (strcmp(a, "--") == 0) break;
    if (strcmp(a, "-") == 0) {
      run_bad("the web device takes no standard input or output for", a);
      return PIXDEV_USAGE;
    }
    if (a[0] != '-') continue;
    const char *eq = strchr(a, '=');
    bool flag = false;
    if (!known(a, eq ? size_t(eq - a) : strlen(a), &flag)) {
      run_bad("not an option of the web device", a);
      return PIXDEV_USAGE;
    }
    if (!flag && !eq && i + 1 < argc && strcmp(argv[i + 1], "-") == 0) {
      run_bad("the web device takes no standard input or output for", a);
      return PIXDEV_USAGE;
    }
    if (!flag && !eq) i++;
  }
  return 0;
}

int setprogram(void) {
  arg1[0] = 0;
  if (strcmp(opts.program, "launcher") == 0) {
    snprintf(argv0, sizeof argv0, "A:\\LAUNCHER.EXE");
    return 0;
  }
  snprintf(argv0, sizeof argv0, "A:\\PIXVM.EXE");
  if (strcmp(opts.program, "PIXVM") == 0) return 0;
  uint8_t block[6];
  if (run_install(opts, block) != 0) return -1;
  handover_encode(block, arg1);
  return 0;
}

}  // namespace

extern "C" {

// Reads `run` ARGS and loads the key script: 0, or the exit status after
// a message.
EMSCRIPTEN_KEEPALIVE int pixweb_parse(int argc, char **argv) {
  opts = runopts{};
  if (int rc = screen(argc, argv); rc != 0) return rc;
  if (run_parse(argc, argv, &opts) != 0) return PIXDEV_USAGE;
  run_hourlimit = false;
  if (opts.headless && !opts.until) {
    opts.until = true;
    opts.untilms = HOUR_MS;
    run_hourlimit = true;
  }
  nkeys = run_loadkeys(opts);
  if (nkeys < 0) return PIXDEV_USAGE;
  return 0;
}

// Opens the report, installs FILE and readies the image the host handed
// in (factory-fresh first when fresh is 1). -1 when the program is ready to
// start (pixweb_argv0, pixweb_arg1), else the exit status after a message.
EMSCRIPTEN_KEEPALIVE int pixweb_prepare(int fresh) {
  if (opts.report && run_openreport(opts.report) != 0) return PIXDEV_USAGE;
  plat_toolmode();
  hwpage *hw = plat_hw();
  if (fresh) img_fresh(plat_mem(), hw);
  if (setprogram() != 0) return PIXDEV_USAGE;
  run_setup(opts, hw, plat_mem(), nkeys);
  fflush(stderr);
  return -1;
}

EMSCRIPTEN_KEEPALIVE const char *pixweb_argv0() { return argv0; }
EMSCRIPTEN_KEEPALIVE const char *pixweb_arg1() { return arg1; }

// After the programs ended with status (the image handed in again): says
// how the run ended and writes the report's last line; the run's status.
EMSCRIPTEN_KEEPALIVE int pixweb_finish(int status) {
  run_saystopped(plat_hw(), status);
  int rc = run_finish(opts, plat_hw(), status);
  fflush(stderr);
  return rc;
}

// Where the page finds the hardware page's fields it reads and writes:
// keyrow, paused, step, blend, blendseq, state, now, speed (offsets into
// hwpage).
EMSCRIPTEN_KEEPALIVE void pixweb_layout(uint32_t *out) {
  out[0] = offsetof(hwpage, keyrow);
  out[1] = offsetof(hwpage, paused);
  out[2] = offsetof(hwpage, step);
  out[3] = offsetof(hwpage, blend);
  out[4] = offsetof(hwpage, blendseq);
  out[5] = offsetof(hwpage, state);
  out[6] = offsetof(hwpage, now);
  out[7] = offsetof(hwpage, speed);
}

// The image in the host module, for the host to copy out and back in.
EMSCRIPTEN_KEEPALIVE uint8_t *pixweb_mem() { return plat_mem(); }
EMSCRIPTEN_KEEPALIVE hwpage *pixweb_hw() { return plat_hw(); }

}  // extern "C"
