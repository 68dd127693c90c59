// run.h: what the files of `pixdev run` share: its options, the program it
// starts, and the steps of a run (install, launch, headless, interactive).
#pragma once

#include <climits>
#include <csignal>
#include <cstdint>
#include <sys/types.h>

#include "device/image.h"

struct snapopt {
  uint64_t ms;
  const char *path;
};

struct runopts {
  bool headless = false;
  bool realtime = false;  // a headless run in real time (ticks from the host timer)
  const char *image = nullptr;
  const char *keys = nullptr;
  bool randfixed = false;
  uint8_t rand[3] = {0, 0, 0};
  bool until = false;
  uint64_t untilms = 0;
  double timeout = 0;
  double idle = 0;  // headless: stop after this many seconds with no device time (0: never)
  const char *report = nullptr;
  snapopt snaps[HW_MAXSNAPS];
  int nsnaps = 0;
  snapopt dumps[HW_MAXSNAPS];  // --dump: the inspector's record as JSON
  int ndumps = 0;
  uint8_t variant = 'B';
  double speed = 1.0;
  uint32_t clock = 8u * 360000u;
  const char *program = "launcher";
  const char *exec = nullptr;  // a host executable to run in place of the program
  // For scripts (chunkfile.h, expect.h, watch.h):
  const char *as = nullptr;      // the entry name for FILE (default: from its name)
  bool raw = false;              // install FILE's bytes as they are
  bool traceback = false;        // PIXVM writes the traceback of a script error
  bool strict = false;           // PIXVM says the calls the device ignores
  bool nowait = false;           // PIXVM's fixed waits pass at once
  bool devicewaits = false;      // keep them (a source file in a front end)
  bool waitsbydefault = false;   // nowait for a source file in a front end
  bool watch = false;            // restart FILE.lua at every save
  const char *expect = nullptr;  // the golden report to compare with
  bool stillsnaps = false;       // snapshots are still frames of the screen planes
};

// The program as it is started: its host file, argument 0 and the
// hand-over block as argument 1, and the image it runs on.
struct launch {
  char host[PATH_MAX];
  char argv0[32];
  char arg1[64];
  bool hasarg1;
  char image[PATH_MAX];
};

// The key script of the run, loaded before the image is touched.
extern hwkey run_keys[HW_MAXKEYS];

// Loads o's --keys script into run_keys: its key count (0: no script), or
// -1 after a message.
int run_loadkeys(const runopts &o);

// The run lock on the image (image.h), held by pixdev for the whole run and
// handed to each program it starts, so that the hold outlasts pixdev if
// pixdev alone is killed and passes with the launcher's exec into PIXVM.
extern int run_lock;

// The --report file, open from the start of the run to its last line (-1: none).
extern int run_reportfd;

// --report -: run_reportfd is pixdev's standard output, handed to the
// programs (the report path /dev/fd/N names it), whose own standard output
// then goes to their standard error.
extern bool run_reportout;

// A headless run in virtual time without --until or --timeout stops at one
// device hour, so that a script waiting for a key that never comes ends;
// run_hourlimit says that this run's stop is that one.
constexpr uint64_t HOUR_MS = 3600000;
extern bool run_hourlimit;

// pixdev's end of the run's host channel (platform/hostchan.h), made on
// first use; every program run_spawn starts gets the other end. -1 when
// the socket pair cannot be made (the programs then run without one).
int run_channel();

// Strict mode whatever the options say (pixdev debug sets it).
extern bool run_strict;

// The packets of the host channel that pixdev shows on its standard error
// (HC_NOTE, HC_STRICT; others are left alone): one packet, or all waiting
// on fd. Lines said more than once are shown once, with their count, at
// run_notesflush.
void run_notespacket(const uint8_t *p, size_t n);
void run_notesdrain(int fd);
// Writes the lines taken and not yet shown to standard error; with final,
// also the counts of those shown before and said again since.
void run_notesflush(bool final);

// Snapshots of runs are still frames of the screen planes (panel_still), as
// pixdev test makes its golden ones; false by default.
extern bool run_stillsnaps;

// What runs the program once it is prepared (pixdev debug's session); its
// exit status.
using runbody = int (*)(const runopts &o, const launch &l, hwpage *hw, int nkeys);

// `pixdev run` with argv (argv[0] is the command's name): the options read,
// the image held, the program prepared, then run by body (null: as `pixdev
// run` runs it). The exit status.
int run_command(int argc, char **argv, runbody body);

// Reads the options of `pixdev run` (argv[0] is "run") into o. 0, or -1
// after a message on stderr.
int run_parse(int argc, char **argv, runopts *o);

// "pixdev run: WHAT: 'ARG' (pixdev --help)" on stderr; -1.
int run_bad(const char *what, const char *arg);

// Installs o's program FILE (chunkfile.h: a chunk, or a source compiled)
// in area 1 under its entry name (--as, else from the file's name) and
// fills the hand-over block for it, the way the launcher does. 0, or -1
// after a message.
int run_install(const runopts &o, uint8_t block[6]);

// Fills l for o's program (installing a chunk file first); image is the
// run's image path. 0, or -1 after a message.
int run_prepare(const runopts &o, const char *image, launch *l);

// Where an interactive run's program reads and writes: fds pixdev holds,
// made the program's 0, 1 and 2, in a process group of its own.
struct runio {
  int in, out, err;
};

// Starts l's program in a new process: the signal mask oldmask (pixdev's
// at the start, the stop signals let through), the run lock kept across the
// exec, the image named in the environment. Its pid (an exec that fails is
// said here, and the process ends with 127), or -1 with errno set.
pid_t run_spawn(const launch &l, const sigset_t *oldmask, const runio *io = nullptr);

// Makes the hardware page ready for a new run of o: power-on, clock mode,
// key script, stop time, report and snapshots.
void run_setup(const runopts &o, hwpage *hw, uint8_t *mem, int nkeys);

// Says that the run ended at --until, when that is how it ended.
void run_saystopped(const hwpage *hw, int status);

// The host file of a device program ("launcher", "PIXVM"): beside pixdev
// (the build tree), else in PIX_LIBEXEC_REL from pixdev's folder (an
// install), else the path beside pixdev. 0, or -1 when its path cannot be
// made.
int pixdev_beside(const char *name, char *out, size_t n);

// Opens the --report file for the run (truncated) into run_reportfd: 0,
// or -1 after a message.
int run_openreport(const char *report);

// The report's last line, "exit STATUS"; 0, or the errno of the failure.
// The report pixdev opened at the run's start (run_reportfd) is written
// through its fd and closed (a FIFO's reader then sees one stream); one it
// did not open (--expect's own) by name.
int run_reportline(const char *report, int status);

// After a headless run's program ended with status: says how the run
// ended (stray interrupt calls, snapshots not written), writes the
// report's last line, and returns the run's exit status.
int run_finish(const runopts &o, hwpage *hw, int status);

// The run without a front end: its exit status.
int run_headless(const runopts &o, const launch &l, hwpage *hw);

struct frontprompt;

// A companion of the run in a front end (pixdev debug's session): onstart
// runs just before each program starts, onpoll at each of the front end's
// polls (true: the companion ends the run, which then ends as at the
// front end's own quit), and note gives the line the front end shows
// (null: none).
struct runcompanion {
  void (*onstart)();
  bool (*onpoll)();
  const char *(*note)();
  // The companion's prompt, which the terminal view shows below the panel
  // (null: none).
  const frontprompt *prompt;
};
extern const runcompanion *run_companion;  // null: none

// The run in the window or the terminal view: its exit status.
int run_interactive(const runopts &o, const launch &l, hwpage *hw, int nkeys);
