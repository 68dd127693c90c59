// hostkeys.h: which host key presses which key of the device's matrix.
//
// Host keys are named as the window's keyboard layer names them ("Return",
// "Backspace", "Escape", "Left", "F1", "A", "1", "Keypad 1"); the terminal
// view decodes its byte sequences to the same names, so one map serves both.
// Names compare without regard to case.
//
// The remap file ($XDG_CONFIG_HOME/pixdev/keys, else ~/.config/pixdev/keys)
// changes the map, one key a line:
//
//     # comment, and blank lines, are ignored
//     HOSTKEY = DEVICEKEY
//
// DEVICEKEY is 0 to 9, validate, delete, cancel, left, right, up, down, quit,
// a matrix position ROW,COL (row 0 to 15, column 1 to 6), or none to take the
// host key off the map. The line is split at its last '=', so host key names
// may hold spaces ("Keypad Enter = validate"); the host key '=' itself is
// written Equals. The keys of the front ends themselves (H, N, P, F3, F8,
// F9, F10, F11, F12, Tab) cannot be given to the device.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int KEYMAP_MAX = 96;
constexpr int KEYNAME_LEN = 24;

struct keybind {
  char host[KEYNAME_LEN];  // host key name as written in the defaults or the file
  uint8_t row, col;        // matrix position
};

struct hostmap {
  int n;
  keybind bind[KEYMAP_MAX];
};

// Fills map with the built-in map: digits (main row and keypad), Return and
// Keypad Enter = validate, Backspace = delete, Escape = cancel, the arrows,
// F1 = quit.
void keys_default(hostmap *map);

// Looks up a host key; 1 and the position when it is on the map, else 0.
int keys_find(const hostmap *map, const char *host, uint8_t *row, uint8_t *col);

// Parses a device key name or ROW,COL; 0 done, -1 unknown. "none" is not a
// device key here.
int keys_devkey(const char *name, uint8_t *row, uint8_t *col);

// The device key name of a position ("validate", "3", or "ROW,COL").
void keys_devname(uint8_t row, uint8_t col, char *out, size_t n);

// 1 when host names a key the front ends keep for themselves.
int keys_reserved(const char *host);

// Applies the remap text (len bytes) to map. Each bad line is reported as
// "FILE:LINE: reason\n" into err (size errn, truncated when full) and
// skipped; the good lines still apply. Returns the number of bad lines.
int keys_parse(hostmap *map, const char *text, size_t len, const char *file, char *err,
               size_t errn);

// The remap file's path: $XDG_CONFIG_HOME/pixdev/keys, else
// $HOME/.config/pixdev/keys. 0 done, -1 when neither variable is set.
int keys_path(char *buf, size_t n);

// Reads the remap file at path into map (missing file: nothing changes, 0).
// Returns the number of bad lines, or -1 when the file exists but cannot be
// read; messages as for keys_parse.
int keys_load(hostmap *map, const char *path, char *err, size_t errn);

// The help text of the map: one line a host key, "  HOSTKEY  devkey (r,c)",
// grouped by device key, into out (size n).
void keys_help(const hostmap *map, char *out, size_t n);
