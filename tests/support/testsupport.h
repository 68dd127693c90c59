// testsupport.h: what the tests share to drive the system's real programs.
//
// Running a program and keeping what it wrote; scratch directories and
// files; chunks from pixc; headless runs of pixdev and the device image
// they leave behind. Plain functions over plain records, no test framework:
// the callers decide what a result means.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/image.h"

// ---- programs -------------------------------------------------------------

struct runresult {
  int status = -1;  // exit status, 128 + signal number, 127 when it cannot start
  std::string out, err;
};

// Runs argv[0] (a path, or a name looked up in PATH) with argv, its
// standard input /dev/null, standard output and error kept. env entries
// NAME=VALUE are added to this process's environment or replace the entry
// of that name; cwd, when not empty, is the program's working directory.
runresult runprog(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
                  const std::string &cwd = "");

// As runprog, with standard input a scratch file holding input.
runresult runinput(const std::string &input, const std::vector<std::string> &argv,
                   const std::vector<std::string> &env = {}, const std::string &cwd = "");

// A program left running, its standard output and error into scratch files.
struct background {
  pid_t pid = -1;  // -1: it could not start (err says why)
  int outfd = -1, errfd = -1;
  std::string err;
  background() = default;
  background(const background &) = delete;
  background &operator=(const background &) = delete;
  ~background();  // kills and reaps it if it still runs
};

// Starts argv as runprog does, without waiting for it.
void runbackground(background &b, const std::vector<std::string> &argv,
                   const std::vector<std::string> &env = {});

// Whether its standard output holds text within ms milliseconds.
bool backgroundsays(const background &b, const std::string &text, int ms);

// Waits up to ms milliseconds for it to end: its status and output. One
// that runs on is killed (SIGKILL), and status is then -1.
runresult backgroundend(background &b, int ms);

// Where the built programs are: $PIX_BIN/name, else the bin directory
// beside the test binaries' directory.
std::string bin(const std::string &name);

// A file of the repository: $PIX_SRC/file, else file from the current
// directory.
std::string srcfile(const std::string &file);

// The pattern (std::regex) of the line COMMAND --version prints: COMMAND,
// the project's version as $PIX_SRC/CMakeLists.txt sets it, and when
// $PIX_SRC is a git work tree, the commit in brackets; "" when the version
// cannot be read there.
std::string versionpattern(const std::string &command);

// ---- files ----------------------------------------------------------------

// The whole file ("" when it cannot be read).
std::string readfile(const std::string &path);
// Writes bytes as the whole file; false when it cannot.
bool writefile(const std::string &path, const std::string &bytes);

// A fresh directory under $TMPDIR (else /tmp), removed with all it holds
// when the object goes. path is "" when none could be made.
struct tempdir {
  std::string path;
  tempdir();
  ~tempdir();
  tempdir(const tempdir &) = delete;
  tempdir &operator=(const tempdir &) = delete;
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// ---- chunks ---------------------------------------------------------------

// The chunk pixc writes for source (compiled as in.lua in a scratch
// directory) with FLAGS: by default -s, stripped as the game chunk is.
// "" when pixc fails. *why, when given, gets pixc's status and messages.
std::string compilelua(const std::string &source, runresult *why = nullptr,
                       const std::vector<std::string> &flags = {"-s"});

// ---- the device -----------------------------------------------------------

// Points PIXDEV_IMAGE at device.img in a scratch directory kept until the
// process ends, so in-process tests can call the platform on a fresh image.
// Call before the first platform call; later calls change nothing. The path.
const std::string &scratchimage();

// `pixdev reset --image IMAGE`: a factory-fresh image.
runresult pixdevreset(const std::string &image);

// `pixdev run --headless --image IMAGE --timeout 60 [--keys FILE] ARGS...`
// on the image as it is (pixdev makes it fresh when absent). keys, when not
// empty, is a key script (lines `MS down KEY`, `MS up KEY`) written to
// IMAGE.keys. A --timeout in args overrides the 60 seconds.
runresult pixdevrun(const std::string &image, const std::vector<std::string> &args,
                    const std::string &keys = "", const std::vector<std::string> &env = {});

// A screen line of a run's report: `MS MODE CRC`.
struct reportline {
  uint64_t ms;       // device milliseconds
  std::string mode;  // "text" or "grey"
  uint32_t crc;      // CRC32 of screen planes 0 to 2
};

// The screen lines of a report's text, in order. A line that is neither a
// screen line nor the closing `exit N` counts in *bad; *exitline gets the
// closing line's N (-1 when there is none).
std::vector<reportline> reportlines(const std::string &text, int *bad = nullptr,
                                    int *exitline = nullptr);

// A device image as read back from its file.
struct devimage {
  std::vector<uint8_t> bytes;  // IMG_SIZE bytes, zeros past the end of a short file
  size_t filesize = 0;         // bytes the file held: IMG_SIZE for a whole image

  const uint8_t *mem() const { return bytes.data(); }
  const hwpage *hw() const { return reinterpret_cast<const hwpage *>(bytes.data() + IMG_MEMSIZE); }
  uint16_t word(uint32_t lin) const { return uint16_t(bytes[lin] | bytes[lin + 1] << 8); }
  // Interrupt vector v as stored: offset in the low half, segment in the high.
  uint32_t vect(uint8_t v) const { return word(4u * v) | uint32_t(word(4u * v + 2)) << 16; }
  // Display page p (1024 bytes): screen plane k is page 2k, back plane k 2k + 1.
  const uint8_t *page(int p) const { return mem() + LIN_SCREEN + 0x400 * p; }
  const uint8_t *backplane(int k) const { return page(2 * k + 1); }
  // Dot (x, y) of back plane k in the row layout: 1 dark, 0 light.
  int backdot(int plane, int x, int y) const {
    return (backplane(plane)[1023 - 16 * y - x / 8] >> (7 - x % 8)) & 1;
  }
};

devimage readimage(const std::string &path);

// A factory-fresh image, as pixdev makes one.
devimage freshimage();

// The device settings a program must put back before it ends: vectors 2,
// 9, 4Ah and 53h, the grey-mode ports 2 and 4, the display start and the
// contrast byte. "" when after holds them as before does, else a line
// "WHAT: BEFORE -> AFTER" (hex) for each that differs.
std::string settingsdiff(const devimage &before, const devimage &after);

// Overwrites the image file's bytes from offset at on; false when it cannot.
bool patchimage(const std::string &path, uint32_t at, const void *bytes, size_t n);

// ---- Lua scripts on the device --------------------------------------------

// A script's run: pixdev's status and output, and the image it left.
struct luarun : runresult, devimage {
  // What the script printed: standard output after PIXVM's start-up lines.
  std::string printed() const;
};

// Compiles source with pixc and runs the chunk with pixdevrun on a fresh
// scratch image: keys a key script, opts further options of pixdev run.
// When pixc fails, status is -1 and err says why.
luarun runlua(const std::string &source, const std::string &keys = "",
              const std::vector<std::string> &opts = {});
