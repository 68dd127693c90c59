// image.h: the device image file, shared by every process of the device.
//
// File layout (little-endian, fixed size IMG_SIZE):
//
//   offset 0x000000  1 MiB   the device's real-mode memory, linear 0x00000..0xFFFFF
//   offset 0x100000  256 KiB the hardware page (struct hwpage below)
//
// Every device program maps the file MAP_SHARED: the memory directory, the
// screen planes, the interrupt table and the device clock are the same for
// pixdev, the launcher and PIXVM, and they outlive each process. A file whose
// size, magic or version differs is refused and never rewritten.
//
// The hardware page holds what is not memory: port latches, the key matrix,
// the panel, the device clock, and the run controls that pixdev hands to the
// programs it starts (key script, stop time, report, snapshots). Its layout
// is struct hwpage as this host lays it out (little-endian, natural
// alignment); IMG_VERSION changes whenever the layout does.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t IMG_MEMSIZE = 0x100000;
constexpr uint32_t IMG_HWSIZE = 0x40000;
constexpr uint32_t IMG_SIZE = IMG_MEMSIZE + IMG_HWSIZE;
constexpr char IMG_MAGIC[8] = {'P', 'I', 'X', 'D', 'E', 'V', 'H', 'W'};
constexpr uint32_t IMG_VERSION = 1;

// ---- factory layout of the memory -----------------------------------------
constexpr uint32_t LIN_DIRBASE = 0x004E0;   // word: directory base paragraph
constexpr uint32_t LIN_CURSOR = 0x00450;    // BIOS cursor of page 0: column, row
constexpr uint32_t LIN_CONTRAST = 0x004E5;  // contrast byte
constexpr uint32_t LIN_VARIANT = 0xC000C;   // ROM byte: 'A' on the variant board
constexpr uint16_t FRESH_DIRBASE = 0x2000;  // area table at 0x21D2:0000 = 0x21D20
constexpr uint32_t FRESH_AREAS = 0x21D90;   // where the (empty) areas start
constexpr uint32_t FRESH_LIMIT = 0x9FFFF;   // last byte the directory may use
constexpr uint8_t FRESH_CONTRAST = 0x28;    // level 11

// Contrast: the byte moves in steps of 2 between these bounds; level =
// (byte - 0x12) / 2, so levels 0 to 22.
constexpr uint8_t CONTRAST_MIN = 0x12;
constexpr uint8_t CONTRAST_MAX = 0x3E;

// The system's own handlers live at far pointers in the ROM segment F000,
// known to every process; a fresh table points each vector at one of them.
constexpr uint16_t ROMSEG = 0xF000;
constexpr uint16_t ROM_IRET = 0x0000;     // bare return: every unused vector
constexpr uint16_t ROM_SYSCALL = 0x0100;  // vector FFh
constexpr uint16_t ROM_TICK = 0x0110;     // tick vector (0x53, and 2)
constexpr uint16_t ROM_KEYB = 0x0120;     // vector 9
constexpr uint16_t ROM_KEYB2 = 0x0130;    // vector 4Ah

// ---- the panel ---------------------------------------------------------------
constexpr int PANEL_W = 128;
constexpr int PANEL_H = 64;
constexpr uint32_t PANEL_BASE = 0x10000;  // display start = low 16 bits of PANEL_BASE + start
constexpr uint32_t LIN_SCREEN = 0x1A200;  // screen plane k at LIN_SCREEN + 0x800 k

// ---- the clock ------------------------------------------------------------
// One tick every TICK_NS of device time: 64 ticks a device second.
constexpr uint64_t TICK_NS = 15625000;

enum : uint32_t { CLOCK_VIRTUAL = 0, CLOCK_REAL = 1 };
enum : uint8_t { PANEL_TEXT = 0, PANEL_GREY = 1 };
enum : int32_t { PROG_NONE = 0, PROG_RUNNING = 1, PROG_EXITED = 2 };

constexpr int HW_MAXKEYS = 4096;
constexpr int HW_MAXSNAPS = 32;
constexpr int HW_PATHLEN = 240;

// A key event of a headless run's key script.
struct hwkey {
  uint64_t at;  // device time, ns
  uint8_t row, col, down, pad[5];
};

// A snapshot of the panel due at device time `at`, written as PNG to path:
// what the panel shows then, or with `still` the frame of the screen planes
// (panel_still). (A pad byte in images from before it, so they read 0.)
struct hwsnap {
  uint64_t at;
  uint8_t done, still, pad[6];
  char path[HW_PATHLEN];
};

// The last run as pixdev records it, for the next command to judge. All
// zeros in an image that no run has marked (and in images from before the
// record, which keep their layout: the record lies in what was spare room
// at the end of the page).
struct hwrun {
  uint32_t mark;         // MARK_UNDERWAY from the run's first change until it
                         // ends with the directory sound; KEPT_PARTIAL in a
                         // kept copy pixdev has not finished; else 0
  uint32_t pid;          // pixdev's process
  int64_t started;       // when the run began: seconds since the epoch
  char program[64];      // what it ran: launcher, PIXVM, a chunk file's name
  int64_t keptfrom;      // when the run began that the kept image precedes (0: none kept)
  char keptprogram[64];  // and what it ran
};
constexpr uint32_t MARK_UNDERWAY = 0x4E555221;  // "!RUN"
constexpr uint32_t KEPT_PARTIAL = 0x54504B21;   // "!KPT"

struct hwpage {
  char magic[8];
  uint32_t version;
  uint32_t size;  // IMG_SIZE

  // clock
  uint64_t now;        // device time in ns since the run started
  uint64_t nexttick;   // device time of the next tick
  uint32_t ticks;      // ticks delivered since the run started
  uint32_t clockmode;  // CLOCK_VIRTUAL or CLOCK_REAL
  uint32_t speed;      // real time: device speed x 1000 (1000 = the device's own pace)
  uint32_t todstart;   // virtual time of day at device time 0, hundredths since midnight
  uint8_t paused;      // real time: set by the front end, stops the device
  uint8_t variant;     // 'A' on the variant board: ticks on vector 2
  uint8_t randfixed;   // 1: ports 0x1D..0x1F read rand[] instead of the counters
  uint8_t rand[3];
  uint8_t runflags;  // what pixdev asks of the runtime for this run, read at
                     // the run-flag port (RUNFLAG_* of platform/dos.h; a pad
                     // byte in images from before them, so those read 0)
  uint8_t step;      // real time, while paused: set by the front end to run
                     // through the next tick; the tick puts it back to 0

  // ports
  uint8_t port[256];   // last byte written to each port
  uint8_t keyrow[16];  // keys down in each row: column c is bit 7 - c

  // panel
  uint16_t dispstart;       // display start taken by the last write of 1 to port 7
  uint8_t panelmode;        // PANEL_TEXT (column layout) or PANEL_GREY (row layout)
  uint8_t newest;           // which of sample[] is the newer
  uint32_t blendseq;        // bumped each time blend[] is rewritten
  uint8_t sample[2][1024];  // last two samples, raster order: row y at 16 y, MSB leftmost
  // What the panel shows: luminance, 255 = light. Rewritten at every tick in
  // real time (for the front ends), at each snapshot in headless runs.
  uint8_t blend[PANEL_H][PANEL_W];

  // run control, set by pixdev before it starts a program
  char program[64];   // host name of the running program
  int32_t state;      // PROG_*
  int32_t status;     // exit status once PROG_EXITED
  uint64_t until;     // stop the run at this device time (0: never)
  uint8_t stopped;    // 1: the run was stopped at `until`
  uint8_t crcvalid;   // lastcrc holds the planes' CRC at the last report line
  uint8_t reporterr;  // errno of the first report line that could not be written (0: none)
  uint8_t pad1[1];
  uint32_t lastcrc;
  uint32_t strayisr;        // calls through vectors that no live handler is registered under
  char report[HW_PATHLEN];  // report file ("" : none)
  uint32_t nkeys, keynext;
  hwkey keys[HW_MAXKEYS];
  uint32_t nsnaps;
  // Device programs started on this image, counted by each one as it opens
  // it; a program's handler segment derives from its number. (A pad word in
  // images from before the count, so they read 0 and stay valid.)
  uint32_t starts;
  hwsnap snaps[HW_MAXSNAPS];
  hwrun run;  // written by pixdev alone; untouched by img_newrun

  // The inspector (device/inspect.h), asked for by pixdev before a run:
  // while `inspect` is set, each tick shifts into `frames` a 1 when screen
  // planes 0 to 2 differ from `lastplanes`, their copy at the tick before,
  // else a 0, and looks for the program's state and the dumps due; while
  // it is clear (the plain run) a tick does none of it. (Spare room in
  // images from before it, so they read 0.)
  uint8_t inspect;
  uint8_t pad2[7];
  uint64_t frames;
  uint8_t lastplanes[3][1024];
  // Dumps of the inspector's record (device/inspect.h), due and written as
  // the snapshots are (JSON in place of a PNG; `still` unused).
  uint32_t ndumps;
  uint8_t pad3[4];
  hwsnap dumps[HW_MAXSNAPS];
};
static_assert(sizeof(hwpage) <= IMG_HWSIZE);

// ---- image files ----------------------------------------------------------
// The path a device program uses: $PIXDEV_IMAGE, else
// $XDG_STATE_HOME/pixdev/device.img, else ~/.local/state/pixdev/device.img.
// Writes it into buf (size n); returns 0, or -1 when no path can be made.
int img_defaultpath(char *buf, size_t n);

// 0 when fd is a device image of this version (size, magic, version), else
// -1 with a one-line reason naming path in err.
int img_check(int fd, const char *path, char *err, size_t errn);

// Opens the image at path read-write, creating it factory-fresh when it does
// not exist (atomically: a half-written image is never seen). Returns the fd,
// or -1 with a one-line reason in err (size errn).
int img_open(const char *path, char *err, size_t errn);

// Opens the image at path read-only, as it is (nothing is created): the fd,
// or -1 with a reason in err.
int img_openread(const char *path, char *err, size_t errn);

// What is at path: 1 a device image (of any version), 0 nothing, -1 a file
// that is not an image or not a regular file (err says what).
int img_what(const char *path, char *err, size_t errn);

// ---- the run lock ---------------------------------------------------------
// One run at a time on an image: a run shares the hardware page (ports,
// panel, keys, clock, run controls) with nobody. The lock is an exclusive
// flock() on the image file itself, taken without waiting:
//  - it belongs to the open file, not to a process, so the fd handed to the
//    device program keeps it across the program's exec of the next one,
//    and opens and closes of the image elsewhere in the process leave it be
//    (a POSIX record lock would be dropped by the platform's own close);
//  - it dies with the last process holding the file, so a killed run leaves
//    nothing behind, where a lock file beside the image would have to be
//    judged stale;
//  - it sits on the file's inode, which a reset replaces: the holder checks
//    that the path still names the file it locked.
// Device programs started directly, without pixdev, take no lock.
constexpr int IMG_INUSE = -2;

// Opens the image as img_open does and takes the run lock. Returns the fd
// (close-on-exec; the lock lasts as long as the file stays open somewhere),
// IMG_INUSE when another run holds the image (err says so), or -1 with a
// reason in err.
int img_lockrun(const char *path, char *err, size_t errn);

// Writes a factory-fresh image at path, replacing any file there, under the
// run lock of the file it replaces. 0, IMG_INUSE (nothing changed), or -1.
int img_reset(const char *path, char *err, size_t errn);

// Fills mem (IMG_MEMSIZE bytes) and hw with the factory content.
void img_fresh(uint8_t *mem, hwpage *hw);

// Power-on: the interrupt table and the panel controller's ports as the
// factory leaves them. Memory (the directory, the screens) and the contrast
// are kept, as the device's battery-backed memory keeps them.
void img_boot(uint8_t *mem, hwpage *hw);

// Clears the run state of the hardware page (clock, keys, panel samples, run
// controls) for a new run; memory and port latches stay as they are.
void img_newrun(hwpage *hw);

// Puts the key at row (0 to 15), column col (1 to 6) of the matrix down or
// up; any other position is no key and changes nothing.
void img_setkey(hwpage *hw, uint8_t row, uint8_t col, bool down);
