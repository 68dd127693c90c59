// keyscript.cpp: reading key scripts.
#include "pixdev/keyscript.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/keymap.h"

namespace {

// Reads the next blank-separated word of *p into w (size n). 0 or -1.
int word(char **p, char *w, size_t n) {
  while (**p == ' ' || **p == '\t') (*p)++;
  size_t k = 0;
  while (**p && **p != ' ' && **p != '\t') {
    // Keeps one byte for the terminator. A word too long stops with *p on an unread character,
    // whereas finding no word leaves *p at the final zero; parseline tells the two apart by *p.
    if (k + 1 >= n) return -1;
    w[k++] = *(*p)++;
  }
  w[k] = 0;
  return k ? 0 : -1;
}

// One line into *k: 1 an event, 0 nothing on it, -1 malformed (why in why).
int parseline(char *line, hwkey *k, const char **why) {
  if (char *hash = strchr(line, '#')) *hash = 0;
  line[strcspn(line, "\r\n")] = 0;
  char *p = line;
  char t[32], dir[16], key[32], extra[8];
  if (word(&p, t, sizeof t) != 0) {
    *why = "TIME must be a whole number of milliseconds";
    // A blank or comment-only line has *p at its end and gives 0; an overlong time does not and
    // gives -1.
    return *p ? -1 : 0;
  }
  char *end;
  // strtoull reports overflow only through errno, so an old value must be cleared first.
  errno = 0;
  unsigned long long ms = strtoull(t, &end, 10);
  // strtoull would accept a minus sign and wrap the value, hence the test of t[0]. The upper limit
  // keeps the product with 1000000 below at 10^18, within 64 bits.
  if (*end || t[0] == '-' || errno || ms > 1000000000000ull) {
    *why = "TIME must be a whole number of milliseconds";
    return -1;
  }
  if (word(&p, dir, sizeof dir) != 0 || (strcmp(dir, "down") != 0 && strcmp(dir, "up") != 0)) {
    *why = "expected \"down\" or \"up\" after the time";
    return -1;
  }
  if (word(&p, key, sizeof key) != 0 || keymap_parse(key, &k->row, &k->col) != 0) {
    *why = "unknown key (a key name, or ROW,COL with row 0-15 and column 1-6)";
    return -1;
  }
  // An extra word too long for the buffer makes word fail, but leaves *p on text, so it is still
  // caught.
  if (word(&p, extra, sizeof extra) == 0 || *p) {
    *why = "text after the key";
    return -1;
  }
  k->at = ms * 1000000ull;
  k->down = dir[0] == 'd';
  return 1;
}

}  // namespace

int keyscript_load(const char *path, hwkey *keys, int max, char *err, size_t errn) {
  bool in = strcmp(path, "-") == 0;
  FILE *f = in ? stdin : fopen(path, "r");
  if (!f) {
    snprintf(err, errn, "%s: %s", path, strerror(errno));
    return -1;
  }
  if (in) path = "stdin";
  // Lines of any length: a long comment is one comment, never split into
  // pieces that would read as events.
  char *line = nullptr;
  // getline enlarges and reuses this one buffer, which is freed once after the loop.
  size_t cap = 0;
  int n = 0, lineno = 0;
  int rc = 0;
  while (getline(&line, &cap, f) >= 0) {
    lineno++;
    hwkey k{};
    const char *why = "";
    int r = parseline(line, &k, &why);
    if (r < 0) {
      snprintf(err, errn, "%s:%d: malformed key event%s%s", path, lineno, *why ? ": " : "", why);
      rc = -1;
      break;
    }
    if (r == 0) continue;
    // Tested only after a line has given an event, so comments and blank lines after the last
    // allowed event do no harm.
    if (n == max) {
      snprintf(err, errn, "%s:%d: more than %d key events", path, lineno, max);
      rc = -1;
      break;
    }
    keys[n++] = k;
  }
  free(line);
  // getline returns -1 both at the end and on an error; ferror tells which, and must be asked
  // before fclose.
  if (rc == 0 && ferror(f)) {
    snprintf(err, errn, "%s: cannot read: %s", path, strerror(errno));
    rc = -1;
  }
  if (!in) fclose(f);
  if (rc != 0) return rc;
  std::stable_sort(keys, keys + n, [](const hwkey &a, const hwkey &b) { return a.at < b.at; });
  return n;
}
