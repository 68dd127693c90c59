// main.cpp: the simulated device's command: run, dir, reset, help.
#include "pixdev/pixdev.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "device/image.h"
#include "device/keymap.h"
#include "platform/cost.h"
#include "platform/plat.h"

static const char usage[] =
    "usage: pixdev run [--headless [--realtime]] [--image PATH] [--keys FILE]\n"
    "                  [--random A,B,C]\n"
    "                  [--until MS] [--timeout SECONDS] [--report FILE]\n"
    "                  [--snap MS:FILE.png ...] [--variant A|B] [--speed F]\n"
    "                  [--clock HH:MM[:SS[.CC]]] [--exec HOSTPROGRAM]\n"
    "                  [launcher | PIXVM | CHUNKFILE]\n"
    "       pixdev dir [--image PATH]\n"
    "       pixdev reset [--image PATH]\n"
    "       pixdev --help\n";

static const char help[] =
    "\n"
    "The simulated handheld. Its memory (the memory directory, the screen, the\n"
    "interrupt table) and its hardware state live in one image file, shared by\n"
    "the programs it runs and kept from one run to the next. The image is\n"
    "PIXDEV_IMAGE, else $XDG_STATE_HOME/pixdev/device.img, else\n"
    "~/.local/state/pixdev/device.img; it is made factory-fresh when absent,\n"
    "and a file that is not an image is refused and left alone. A program's\n"
    "exec of \"X:\\NAME.EXE\" runs NAME (any case, without .EXE) from the\n"
    "directory in PIXDEV_DRIVE_X, else from the directory of the program itself.\n"
    "\n"
    "run      starts a program on the device: `launcher` (the default) as the\n"
    "         user starts it (argument 0 A:\\LAUNCHER.EXE), `PIXVM`, or any\n"
    "         other FILE, installed as entry LUA of area 1 and started under\n"
    "         PIXVM with the hand-over block (PIXVM's loader judges the file).\n"
    "         Standard output and error carry exactly what the programs write;\n"
    "         the exit status is the program's. Each run starts the device as\n"
    "         from power-on: the interrupt table and the panel settings are\n"
    "         factory-fresh, memory (the directory, the screen) is kept.\n"
    "  --headless        no front end, virtual time: device time is the sum of\n"
    "                    the programs' device accesses and halts, so runs are\n"
    "                    deterministic and waits cost no wall time\n"
    "  --realtime        with --headless: real time instead, as in a front end\n"
    "                    (ticks from the host timer, the device's pace)\n"
    "  --image PATH      the device image to use\n"
    "  --keys FILE       key script: one event a line, `TIME down KEY` or\n"
    "                    `TIME up KEY`, TIME in device ms from the start, KEY a\n"
    "                    key name below or ROW,COL; `#` starts a comment; a\n"
    "                    malformed line is refused before anything runs\n"
    "  --random A,B,C    ports 1Dh..1Fh hold these bytes instead of counters\n"
    "  --until MS        stop the run at device time MS: status 124\n"
    "  --timeout S       stop the run after S seconds of wall time: status 124\n"
    "  --report FILE     a line `MS MODE CRC` each time the screen planes 0-2\n"
    "                    have changed at a tick (device ms, text or grey, CRC32\n"
    "                    of their 3072 bytes in hex), and a last line `exit N`\n"
    "                    (headless runs)\n"
    "  --snap MS:FILE    a PNG of what the panel shows at the first tick at or\n"
    "                    after device time MS (repeatable; headless runs)\n"
    "  --variant A|B     the board: A ticks on vector 2 and has the ROM byte\n"
    "                    C000:000C = 'A'; B (the default) ticks on vector 53h\n"
    "  --speed F         real time: device time runs F times the device's pace\n"
    "  --clock T         virtual time: the time of day at the start (08:00:00)\n"
    "  --exec PROGRAM    runs that host executable as the device program, with\n"
    "                    argument 0 A:\\NAME.EXE (for testing device programs)\n"
    "         Without --headless the run is in real time in a front end: a\n"
    "         window where a display exists, else the terminal view where\n"
    "         standard input and output are a terminal; with neither, pixdev\n"
    "         says so and ends (status 2). The programs' output goes to the\n"
    "         front end: the window passes it on to pixdev's standard output\n"
    "         and error, the terminal view shows its last lines under the\n"
    "         panel. Quitting stops the program at its next halt, key read\n"
    "         or exec, so the memory directory is never left half-changed.\n"
    "         Messages of pixdev itself (a stop by --until or --timeout, ticks\n"
    "         that went through a vector whose handler is gone: a program\n"
    "         that ended with its handler installed; they act as a bare\n"
    "         return) go to standard error, prefixed `pixdev:`.\n"
    "dir      lists the memory directory: area, name, size, data size\n"
    "reset    writes a factory-fresh image\n"
    "\n"
    "One run at a time on an image: while a run holds it, another run or a\n"
    "reset of it is refused at once with exit status 75 and changes nothing;\n"
    "dir still reads it. The run's programs hold it too, so it stays held until\n"
    "the last of them ends, and a killed run leaves no hold behind.\n"
    "\n"
    "Contrast bytes 0x12 to 0x3E (levels 0 to 22), factory 0x28. Exit status\n"
    "125: a device program could not use the image.\n"
    "\n"
    ;

static const char keyhead[] =
    "Keys (key-script name, matrix row,column, host key of the front ends):\n";

static void printhelp() {
  fputs(usage, stdout);
  fputs(help, stdout);
  printf("Device time: %.0f ticks a device second; a memory or port access costs %g us,\n"
         "a service call %g us, a block move or fill %g us + %g us a byte, a console\n"
         "character %g us.\n\n",
         1e9 / double(TICK_NS), COST_ACCESS / 1e3, COST_SERVICE / 1e3, COST_BLOCK / 1e3,
         COST_BYTE / 1e3, COST_CHAR / 1e3);
  fputs(keyhead, stdout);
  for (int i = 0; i < nkeymap; i++)
    printf("  %-9s %2u,%u  %s\n", keymap[i].name, keymap[i].row, keymap[i].col, keymap[i].host);
}

int pixdev_beside(const char *name, char *out, size_t n) {
  char self[PATH_MAX];
  ssize_t k = readlink("/proc/self/exe", self, sizeof self - 1);
  if (k <= 0) return -1;
  self[k] = 0;
  char *slash = strrchr(self, '/');
  if (!slash) return -1;
  *slash = 0;
  int w = snprintf(out, n, "%s/%s", self, name);
  return (w < 0 || size_t(w) >= n) ? -1 : 0;
}

int pixdev_image(const char *opt, char *path, size_t n, int *runlock) {
  char given[PATH_MAX];
  if (opt) {
    snprintf(given, sizeof given, "%s", opt);
  } else if (img_defaultpath(given, sizeof given) != 0) {
    fprintf(stderr, "pixdev: no path for the device image (use --image)\n");
    return PIXDEV_USAGE;
  }
  if (given[0] == '/') {
    snprintf(path, n, "%s", given);
  } else {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return PIXDEV_USAGE;
    snprintf(path, n, "%s/%s", cwd, given);
  }
  char err[PATH_MAX + 200];
  int fd = runlock ? img_lockrun(path, err, sizeof err) : img_open(path, err, sizeof err);
  if (fd < 0) {
    fprintf(stderr, "pixdev: %s\n", err);
    return fd == IMG_INUSE ? PIXDEV_INUSE : PIXDEV_USAGE;
  }
  if (runlock)
    *runlock = fd;
  else
    close(fd);
  plat_open(path);
  return 0;
}

static int reset(int argc, char **argv) {
  const char *opt = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--image") == 0 && i + 1 < argc) {
      opt = argv[++i];
    } else {
      fprintf(stderr, "pixdev reset: unexpected argument '%s'\n%s", argv[i], usage);
      return PIXDEV_USAGE;
    }
  }
  char path[PATH_MAX], err[PATH_MAX + 200];
  if (opt) {
    snprintf(path, sizeof path, "%s", opt);
  } else if (img_defaultpath(path, sizeof path) != 0) {
    fprintf(stderr, "pixdev: no path for the device image (use --image)\n");
    return PIXDEV_USAGE;
  }
  if (int rc = img_reset(path, err, sizeof err); rc != 0) {
    fprintf(stderr, "pixdev: %s\n", err);
    return rc == IMG_INUSE ? PIXDEV_INUSE : 1;
  }
  printf("fresh device image: %s\n", path);
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fputs(usage, stderr);
    return PIXDEV_USAGE;
  }
  const char *verb = argv[1];
  if (strcmp(verb, "--help") == 0 || strcmp(verb, "-h") == 0 || strcmp(verb, "help") == 0) {
    printhelp();
    return 0;
  }
  for (int i = 2; i < argc; i++)
    if (strcmp(argv[i], "--help") == 0) {
      printhelp();
      return 0;
    }
  if (strcmp(verb, "run") == 0) return pixdev_run(argc - 1, argv + 1);
  if (strcmp(verb, "dir") == 0) return pixdev_dir(argc - 1, argv + 1);
  if (strcmp(verb, "reset") == 0) return reset(argc - 1, argv + 1);
  fprintf(stderr, "pixdev: unknown command '%s'\n%s", verb, usage);
  return PIXDEV_USAGE;
}
