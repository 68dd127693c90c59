// keymap.cpp: the key table.
#include "device/keymap.h"

#include <cctype>
#include <cstdlib>
#include <strings.h>

// Maps key names to matrix positions and reads a key given as a name or a number pair.
// keymap_parse tries the table through keymap_find first, then makes two smallnum calls that share
// one cursor.
const keydef keymap[] = {
    {"0", 1, 1, "0"},
    {"1", 2, 1, "1"},
    {"2", 2, 2, "2"},
    {"3", 2, 3, "3"},
    {"4", 3, 1, "4"},
    {"5", 3, 2, "5"},
    {"6", 3, 3, "6"},
    {"7", 4, 1, "7"},
    {"8", 4, 2, "8"},
    {"9", 4, 3, "9"},
    {"validate", 1, 5, "Enter"},
    {"delete", 4, 4, "Backspace"},
    {"cancel", 7, 4, "Escape"},
    {"left", 9, 1, "Left"},
    {"right", 9, 4, "Right"},
    {"up", 9, 2, "Up"},
    {"down", 9, 3, "Down"},
    {"quit", 10, 1, "F1"},
};
const int nkeymap = int(sizeof keymap / sizeof keymap[0]);

const keydef *keymap_find(const char *name) {
  for (int i = 0; i < nkeymap; i++)
    if (strcasecmp(keymap[i].name, name) == 0) return &keymap[i];
  return nullptr;
}

namespace {

// A decimal number of 1 or 2 digits at *s; advances *s. -1 if none.
int smallnum(const char **s) {
  int n = 0, digits = 0;
  // Reading a third digit is enough to reject the number, and stopping there keeps n from
  // overflowing on long input.
  while (isdigit(static_cast<unsigned char>(**s)) && digits < 3) {
    n = n * 10 + (**s - '0');
    (*s)++;
    digits++;
  }
  return (digits == 0 || digits > 2) ? -1 : n;
}

}  // namespace

int keymap_parse(const char *s, uint8_t *row, uint8_t *col) {
  if (const keydef *k = keymap_find(s)) {
    *row = k->row;
    *col = k->col;
    return 0;
  }
  const char *p = s;
  int r = smallnum(&p);
  if (r < 0 || *p++ != ',') return -1;
  int c = smallnum(&p);
  // The end test refuses trailing text such as "9,1x". The outputs are written only once every
  // test has passed.
  if (c < 0 || *p != 0 || r > 15 || c < 1 || c > 6) return -1;
  *row = uint8_t(r);
  *col = uint8_t(c);
  return 0;
}
