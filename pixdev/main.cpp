// main.cpp: the simulated device's command: run, dir, reset, help.
#include "pixdev/pixdev.h"
#include "pixdev/restore.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/image.h"
#include "device/keymap.h"
#include "platform/cost.h"
#include "platform/plat.h"

// Goes to standard output as the head of the help, and to standard error when the command is
// absent or unknown or when reset meets an argument it does not take. An option added to a
// command's parser needs its line here too, since nothing ties the two together.
static const char usage[] =
    "usage: pixdev run [--headless [--realtime]] [--image PATH] [--keys FILE]\n"
    "                  [--random A,B,C]\n"
    "                  [--until MS] [--timeout SECONDS] [--report FILE]\n"
    "                  [--snap MS:FILE.png ...] [--variant A|B] [--speed F]\n"
    "                  [--clock HH:MM[:SS[.CC]]] [--exec HOSTPROGRAM]\n"
    "                  [--as NAME] [--raw] [--watch] [--no-wait] [--traceback]\n"
    "                  [--expect REPORT]\n"
    "                  [launcher | PIXVM | FILE.lua | CHUNKFILE]\n"
    "       pixdev dir [--image PATH]\n"
    "       pixdev reset [--image PATH] [--force]\n"
    "       pixdev restore [--image PATH]\n"
    "       pixdev --help\n";

// Printed by fputs, never as a format, so a percent sign in it would stand for itself. The limits,
// statuses and default times quoted here are plain text: changing one in the code leaves this text
// as it was until it is edited too.
static const char help[] =
    "\n"
    "The simulated handheld. Its memory (the memory directory, the screen, the\n"
    "interrupt table) and its hardware state live in one image file, shared by\n"
    "the programs it runs and kept from one run to the next. The image is\n"
    "PIXDEV_IMAGE, else $XDG_STATE_HOME/pixdev/device.img, else\n"
    "~/.local/state/pixdev/device.img; it is made factory-fresh when absent,\n"
    "and a file that is not an image is refused and left alone. Only the default\n"
    "image's folders are made; an image named by --image or PIXDEV_IMAGE must be\n"
    "in a folder that exists, so a mistyped path is refused. A program's\n"
    "exec of \"X:\\NAME.EXE\" runs NAME (any case, without .EXE) from the\n"
    "directory in PIXDEV_DRIVE_X, else from the directory of the program itself.\n"
    "\n"
    "run      starts a program on the device: `launcher` (the default) as the\n"
    "         user starts it (argument 0 A:\\LAUNCHER.EXE), `PIXVM` on the\n"
    "         entry LUA, or a script FILE, installed in area 1 under an entry\n"
    "         of its own (the file's base name without its extension, upper\n"
    "         case, cut to 8 characters; LUA, the launcher's, is left alone)\n"
    "         and started under PIXVM with the hand-over block. A Lua source\n"
    "         (FILE.lua, or any text file) is compiled in process as pixc\n"
    "         compiles it, with its debug information, so errors name file\n"
    "         and line; a syntax error ends the run with status 2 before\n"
    "         anything is installed. A chunk in the device's layout is run as\n"
    "         it is (PIXVM's loader judges the rest); anything else, a desktop\n"
    "         Lua's chunk among them, is refused (status 2) with what it is.\n"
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
    "  --until MS        stop the run at device time MS: status 124. Without\n"
    "                    --until or --timeout a headless run in virtual time\n"
    "                    stops at one device hour (3600000 ms), status 124\n"
    "  --timeout S       stop the run after S seconds of wall time: status 124\n"
    "  --report FILE     a line `MS MODE CRC` each time the screen planes 0-2\n"
    "                    have changed at a tick (device ms, text or grey, CRC32\n"
    "                    of their 3072 bytes in hex), and a last line `exit N`\n"
    "  --snap MS:FILE    a PNG of what the panel shows at the first tick at or\n"
    "                    after device time MS (repeatable)\n"
    "                    --report and --snap are for headless runs in virtual\n"
    "                    time and refused elsewhere. When a report line or a\n"
    "                    snapshot cannot be written (a full disk), pixdev says\n"
    "                    so and ends with status 74, the outputs incomplete\n"
    "  --variant A|B     the board: A ticks on vector 2 and has the ROM byte\n"
    "                    C000:000C = 'A'; B (the default) ticks on vector 53h\n"
    "  --speed F         real time: device time runs F times the device's pace\n"
    "  --clock T         virtual time: the time of day at the start (08:00:00)\n"
    "  --exec PROGRAM    runs that host executable as the device program, with\n"
    "                    argument 0 A:\\NAME.EXE (for testing device programs)\n"
    "  --as NAME         FILE's entry name instead (1 to 8 letters, digits or\n"
    "                    '_'): --as LUA replaces the launcher's game\n"
    "  --raw             install FILE's bytes as they are, whatever they hold\n"
    "                    (for trying PIXVM's loader)\n"
    "  --watch           window or terminal view, FILE.lua: each save of the\n"
    "                    file stops the script, compiles it again and restarts\n"
    "                    it; a compile error shows until the next save.\n"
    "                    Implies --no-wait\n"
    "  --no-wait         PIXVM's fixed waits (6 s before the script, 20 s after\n"
    "                    an error) pass at once, device time moved on by them\n"
    "  --traceback       a script error also writes the Lua traceback to\n"
    "                    standard error, after the device's own message\n"
    "  --expect REPORT   headless: compare the run's report with REPORT; status\n"
    "                    0 when they match, else 1, the first differing line\n"
    "                    named and the screen there written as NAME-actual-MS.png\n"
    "                    (NAME: the --report file without its extension, else\n"
    "                    REPORT's in the current directory), beside\n"
    "                    NAME-expected-MS.png when REPORT's own NAME-MS.png exists\n"
    "         Without --headless the run is in real time in a front end: a\n"
    "         window where a display exists, else the terminal view where\n"
    "         standard input and output are a terminal; with neither, pixdev\n"
    "         says so and ends (status 2). The programs' output goes to the\n"
    "         front end: the window passes it on to pixdev's standard output\n"
    "         and error, the terminal view shows its last lines under the\n"
    "         panel. Quitting while a program runs (Ctrl+Q or Ctrl-C at any\n"
    "         time, closing the window, a terminating signal) stops it at its\n"
    "         next halt, key read or exec, so the memory directory is never\n"
    "         left half-changed; pixdev says `stopped` and ends with status 143\n"
    "         (128 + 15, the stop asked for). Quitting with Q once the program\n"
    "         has ended ends with the program's status.\n"
    "         The front ends' own keys: H or F10 help, P pause and resume, N\n"
    "         one tick while paused, Tab held runs fast, F12 screenshot, F9\n"
    "         recording on and off (an animated PNG, NAME-rec.apng), F8 the\n"
    "         same as an animated GIF (NAME-rec.gif), F11 or\n"
    "         Alt+Enter full screen (window), R launcher again and Q quit once\n"
    "         the program has ended, Ctrl+Q quit at once. Screenshots and\n"
    "         recordings go to XDG_PICTURES_DIR, else the pictures folder of\n"
    "         user-dirs.dirs, else ~/Pictures. Where the terminal reports key\n"
    "         releases (the progressive keyboard protocol), the terminal view\n"
    "         holds keys as long as they are held; elsewhere a tap holds its\n"
    "         key 60 ms and auto-repeats keep it held. Below 128 x 34 cells the\n"
    "         terminal view draws the panel in Braille, down to 80 x 24.\n"
    "         Messages of pixdev itself (a stop by --until or --timeout, ticks\n"
    "         that went through a vector whose handler is gone: a program\n"
    "         that ended with its handler installed; they act as a bare\n"
    "         return) go to standard error, prefixed `pixdev:`.\n"
    "dir      lists the memory directory: area, name, size, data size; a\n"
    "         damaged entry is marked, each damage is named on standard error\n"
    "         with the address where it begins, and the status is then 1; an\n"
    "         image it may not write (read-only file or file system) is read\n"
    "         through a private copy\n"
    "reset    writes a factory-fresh image; a file there that is not an\n"
    "         image is refused unless --force, and what is not a regular\n"
    "         file is never replaced\n"
    "restore  puts back the image as it was before the last run (see below)\n"
    "\n"
    "One run at a time on an image: while a run holds it, another run or a\n"
    "reset of it is refused at once with exit status 75 and changes nothing;\n"
    "dir still reads it. The run's programs hold it too, so it stays held until\n"
    "the last of them ends, and a killed run leaves no hold behind.\n"
    "\n"
    "Nothing lost to a run cut off midway: before a run changes anything, the\n"
    "image as it was is copied to IMAGE.before (the blocks that changed since\n"
    "the last copy, or the whole image through a new file renamed in), and\n"
    "the image records that a run is under way. A run that ends with\n"
    "the memory directory sound clears the record. After one that did not\n"
    "(pixdev killed, the machine stopped, a stop that cut a directory change\n"
    "in two), run, dir and reset say so in one line: when it began, what it\n"
    "ran, whether the directory is sound, and `pixdev restore`, which puts\n"
    "IMAGE.before back (refused, status 75, while a run holds the image).\n"
    "Until then later runs keep that copy. SIGTERM, SIGINT or SIGHUP to pixdev\n"
    "stop the program at its next halt, key read or exec, and pixdev exits\n"
    "with 128 + the signal; if pixdev itself is killed, its program stops\n"
    "there too. An image cut short by another process during a run ends it\n"
    "with a message and status 125. An image is allocated whole when it is\n"
    "made or opened: a disk that cannot hold it is refused with a message.\n"
    "\n"
    "Output files (--report, --snap, screenshots, recordings) are written\n"
    "whole, then renamed into place; a device node or a FIFO given as one is\n"
    "written into, and a symlink is written through and kept.\n"
    "\n"
    "Contrast bytes 0x12 to 0x3E (levels 0 to 22), factory 0x28. Exit status\n"
    "125: a device program could not use the image.\n"
    "\n";

// Kept apart from the long text because printhelp puts the computed cost figures between the two.
static const char keyhead[] =
    "Keys (key-script name, matrix row,column, host key of the front ends):\n";

// Builds the help from two kinds of source: fixed text, and values taken from the program itself
// (the cost constants and the key table). The second kind follows a change of the constants or of
// the key map without any edit here.
static void printhelp() {
  fputs(usage, stdout);
  fputs(help, stdout);
  // The constants are divided as nanoseconds: 1e9 over TICK_NS gives ticks a second, and a cost
  // over 1e3 gives microseconds, so a cost of 1500 would print as 1.5. The %g form drops trailing
  // zeros, while %.0f rounds the tick rate to a whole number.
  printf(
      "Device time: %.0f ticks a device second; a memory or port access costs %g us,\n"
      "a service call %g us, a block move or fill %g us + %g us a byte, a console\n"
      "character %g us.\n\n",
      1e9 / double(TICK_NS), COST_ACCESS / 1e3, COST_SERVICE / 1e3, COST_BLOCK / 1e3,
      COST_BYTE / 1e3, COST_CHAR / 1e3);
  fputs(keyhead, stdout);
  // One line a table entry, in table order. The name is padded to 9 columns, so a longer name
  // would push its row and column out of line but still print whole.
  for (int i = 0; i < nkeymap; i++)
    printf("  %-9s %2u,%u  %s\n", keymap[i].name, keymap[i].row, keymap[i].col, keymap[i].host);
}

// Finds a program in the directory of the running executable, whatever the current directory or
// PATH may be. run_prepare uses it for the launcher and PIXVM, so these must lie next to pixdev.
// Returns 0, or -1 when the own path cannot be read or the result does not fit in out.
int pixdev_beside(const char *name, char *out, size_t n) {
  char self[PATH_MAX];
  // readlink writes no terminating zero. Asking for one byte less than the buffer holds keeps room
  // for the one stored below, even when the link fills the rest.
  ssize_t k = readlink("/proc/self/exe", self, sizeof self - 1);
  if (k <= 0) return -1;
  self[k] = 0;
  char *slash = strrchr(self, '/');
  if (!slash) return -1;
  *slash = 0;
  // snprintf returns the length it wanted to write, without the terminator. With n = 16 a path of
  // 15 characters fits, while one of 16 returns 16 and is reported as -1 instead of being used cut
  // short.
  int w = snprintf(out, n, "%s/%s", self, name);
  return (w < 0 || size_t(w) >= n) ? -1 : 0;
}

// The image's path as given: --image, else the default. Only the default
// one under the state folder gets its missing folders made; a path the user
// named (--image, PIXDEV_IMAGE) must be in a folder that is there, so that a
// typo is not taken for a fresh device. 0, or PIXDEV_USAGE after a message.
static int givenpath(const char *opt, char *given, size_t n) {
  // Read here only to learn whether the user named the path. img_defaultpath makes the choice
  // itself; this value decides below whether the folder check applies and never supplies the path.
  const char *env = getenv("PIXDEV_IMAGE");
  if (opt) {
    snprintf(given, n, "%s", opt);
  } else if (img_defaultpath(given, n) != 0) {
    fprintf(stderr, "pixdev: no path for the device image (use --image)\n");
    return PIXDEV_USAGE;
  }
  // With neither --image nor a non-empty PIXDEV_IMAGE the path is the state folder's, and the
  // check below is not for it. A variable that is set but empty counts as not set.
  if (!opt && !(env && *env)) return 0;
  char dir[PATH_MAX];
  // The folder is cut out of a copy, because given must stay whole for the caller and for the
  // message below.
  snprintf(dir, sizeof dir, "%s", given);
  char *slash = strrchr(dir, '/');
  // A bare name such as my.img lies in the current directory, so there is no folder part to look
  // for.
  if (!slash) return 0;
  // For /my.img the only slash is the first character: it is kept, giving "/", since cutting there
  // would leave an empty name that stat refuses. For /tmp/my.img the cut at the last slash gives
  // /tmp.
  if (slash == dir)
    slash[1] = 0;
  else
    *slash = 0;
  struct stat st;
  // stat follows symbolic links, so a link to a folder passes. A plain file in the folder's place
  // is refused just as a missing folder is, and the message names whichever of the two sources
  // gave the path.
  if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "pixdev: %s: no such folder for the device image %s (%s); nothing was made\n",
            dir, given, opt ? "--image" : "PIXDEV_IMAGE");
    return PIXDEV_USAGE;
  }
  return 0;
}

// Turns the result of givenpath into an absolute path, so that it names the same file after a
// change of directory. It only joins strings: in /work, a/my.img becomes /work/a/my.img, and any
// ".." or link in it stays. Returns 0, or PIXDEV_USAGE after a message.
int pixdev_imagepath(const char *opt, char *path, size_t n) {
  char given[PATH_MAX];
  if (int rc = givenpath(opt, given, sizeof given); rc != 0) return rc;
  char cwd[PATH_MAX];
  // The current directory is asked for only when the path is relative, so an absolute path still
  // works where the current directory has been removed.
  if (given[0] != '/' && !getcwd(cwd, sizeof cwd)) {
    fprintf(stderr, "pixdev: the current folder cannot be named: %s\n", strerror(errno));
    return PIXDEV_USAGE;
  }
  int w = given[0] == '/' ? snprintf(path, n, "%s", given) : snprintf(path, n, "%s/%s", cwd, given);
  // A path cut short would name a different file, so one that does not fit is an error.
  if (w < 0 || size_t(w) >= n) {
    fprintf(stderr, "pixdev: the device image's path is too long\n");
    return PIXDEV_USAGE;
  }
  return 0;
}

// Parses the arguments of a command whose sole option is --image. argv[0] is the command's own
// name, hence the start at 1. *opt points into argv rather than to a copy, stays null when the
// option is absent, which later selects the default path, and holds the last value when the option
// is repeated.
int pixdev_imagearg(int argc, char **argv, const char *cmd, const char **opt) {
  *opt = nullptr;
  for (int i = 1; i < argc; i++) {
    // A closing --image with no value after it fails the second test and is reported as an
    // unexpected argument, so argv is not read past its end.
    if (strcmp(argv[i], "--image") == 0 && i + 1 < argc) {
      *opt = argv[++i];
    } else {
      fprintf(stderr, "pixdev %s: unexpected argument '%s' (pixdev --help)\n", cmd, argv[i]);
      return PIXDEV_USAGE;
    }
  }
  return 0;
}

// Resolves the path, opens the image and hands it to the platform layer. A non-null runlock asks
// for the run lock, and its descriptor then belongs to the caller; with null the image is opened
// just to check it. readonly allows the fallback to a private copy. Returns 0, PIXDEV_INUSE when a
// run holds the image, or PIXDEV_USAGE, both failures after a message.
int pixdev_image(const char *opt, char *path, size_t n, int *runlock, bool readonly) {
  if (int rc = pixdev_imagepath(opt, path, n); rc != 0) return rc;
  char err[PATH_MAX + 200];
  int fd = runlock ? img_lockrun(path, err, sizeof err) : img_open(path, err, sizeof err);
  // An image that only may be read (its mode, a read-only file system) is
  // read through a private copy of its pages.
  if (fd == -1 && readonly && (errno == EACCES || errno == EROFS || errno == EPERM) &&
      (fd = img_openread(path, err, sizeof err)) >= 0) {
    // The descriptor has shown that the file can be read and is not needed further:
    // plat_openprivate is given the path.
    close(fd);
    plat_openprivate(path);
    return 0;
  }
  // fd and err come from the last attempt, so after a failed fallback the message is the one from
  // img_openread. IMG_INUSE keeps its own exit status, letting a script tell a busy image from a
  // wrong one.
  if (fd < 0) {
    fprintf(stderr, "pixdev: %s\n", err);
    return fd == IMG_INUSE ? PIXDEV_INUSE : PIXDEV_USAGE;
  }
  // A run's descriptor stays open for the caller. Without a lock to keep, the descriptor has done
  // its work, as plat_open below takes the path.
  if (runlock)
    *runlock = fd;
  else
    close(fd);
  plat_open(path);
  return 0;
}

// Parses its own arguments because it takes --force besides --image. The steps run from harmless
// to final: judge the file, report an unfinished run, then replace the image. It uses givenpath
// directly, so a relative path stays as typed in the messages.
static int reset(int argc, char **argv) {
  const char *opt = nullptr;
  bool force = false;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--image") == 0 && i + 1 < argc) {
      opt = argv[++i];
    } else if (strcmp(argv[i], "--force") == 0) {
      force = true;
    } else {
      fprintf(stderr, "pixdev reset: unexpected argument '%s'\n%s", argv[i], usage);
      return PIXDEV_USAGE;
    }
  }
  char path[PATH_MAX], err[PATH_MAX + 200];
  if (int rc = givenpath(opt, path, sizeof path); rc != 0) return rc;
  // A file that is not an image goes only when asked for by --force; what
  // is not a regular file never does.
  int what = img_what(path, err, sizeof err);
  // The test reads the wording of err: "not a regular file" in the message is what holds even
  // against --force. Changing that phrase where the message is made would change which files reset
  // may replace.
  if (what < 0 && (!force || strstr(err, "not a regular file"))) {
    fprintf(stderr, "pixdev reset: %s%s\n", err, force ? "" : " (--force replaces it)");
    return PIXDEV_USAGE;
  }
  // A run that did not end cleanly is named before its image goes; the copy
  // from before it stays, so `pixdev restore` still brings it back.
  if (int fd = open(path, O_RDONLY | O_CLOEXEC); fd >= 0) {
    // The notice needs a sound image, so the file is checked through a read-only descriptor first.
    // A file that cannot be opened or fails the check just skips the notice; reset goes on either
    // way.
    int bad = img_check(fd, path, err, sizeof err);
    close(fd);
    if (bad == 0) {
      // These calls must come before img_reset, which writes the fresh image over the state the
      // notice reads. plat_hw() is passed only once plat_open has been given the path.
      plat_toolmode();
      plat_open(path);
      restore_notice(path, plat_hw());
    }
  }
  // A held image gives PIXDEV_INUSE as in pixdev_image, but other failures give 1 rather than
  // PIXDEV_USAGE: by now the arguments have been accepted and it is the writing that failed.
  if (int rc = img_reset(path, err, sizeof err); rc != 0) {
    fprintf(stderr, "pixdev: %s\n", err);
    return rc == IMG_INUSE ? PIXDEV_INUSE : 1;
  }
  printf("fresh device image: %s\n", path);
  return 0;
}

// Picks the command by its first argument; what the command returns becomes the exit status. Each
// command gets the arguments shifted by one, so for "pixdev dir --image x" pixdev_dir sees argc 3
// with argv[0] "dir".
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
  // --help anywhere after the command wins before any command starts, so "pixdev reset --force
  // --help" prints the help and changes nothing. It counts even in the place of an option's value
  // or after an unknown command, and -h is not looked for here.
  for (int i = 2; i < argc; i++)
    if (strcmp(argv[i], "--help") == 0) {
      printhelp();
      return 0;
    }
  if (strcmp(verb, "run") == 0) return pixdev_run(argc - 1, argv + 1);
  if (strcmp(verb, "dir") == 0) return pixdev_dir(argc - 1, argv + 1);
  if (strcmp(verb, "reset") == 0) return reset(argc - 1, argv + 1);
  if (strcmp(verb, "restore") == 0) return pixdev_restore(argc - 1, argv + 1);
  // Reached only when no name matched. The message and usage go to standard error, leaving
  // standard output empty for a caller that reads it.
  fprintf(stderr, "pixdev: unknown command '%s'\n%s", verb, usage);
  return PIXDEV_USAGE;
}
