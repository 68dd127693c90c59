// keymap.h: the device's keys, their key-matrix positions and the host keys
// that stand for them. One table, shared by pixdev's key scripts, its help
// and the front ends.
#pragma once

#include <cstdint>

struct keydef {
  const char *name;  // name in key scripts
  uint8_t row, col;  // key-matrix position (column 1..6)
  const char *host;  // host key of the window and terminal views
};

extern const keydef keymap[];
extern const int nkeymap;

// The entry named `name` (case-insensitive), or nullptr.
const keydef *keymap_find(const char *name);

// Reads a key given as a name of the table or as "ROW,COL" (row 0..15,
// column 1..6). 0, or -1 when it names no key.
int keymap_parse(const char *s, uint8_t *row, uint8_t *col);
