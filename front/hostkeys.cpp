// hostkeys.cpp: the host-key map and its remap file.
#include "front/hostkeys.h"

#include "device/keymap.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Host keys that keys_parse refuses to map, compared without regard to case. A key that a front
// end starts to use for itself has to be added here, or a remap file could give it to the device
// as well.
const char *const reserved[] = {"H", "N", "P", "F3", "F8", "F9", "F10", "F11", "F12", "Tab"};

// Copies len bytes of src, which need not be terminated, and terminates dst. dst must hold
// KEYNAME_LEN bytes; a longer name is cut to 23 characters.
void copyname(char *dst, const char *src, size_t len) {
  if (len >= KEYNAME_LEN) len = KEYNAME_LEN - 1;
  memcpy(dst, src, len);
  dst[len] = 0;
}

// Keeps at most one entry per host key: a name already on the map, in whatever case, gets the new
// position in place and keeps its spelling and its rank. A new name goes to the end, and is
// dropped without a word when the map is full.
void bind(hostmap *map, const char *host, uint8_t row, uint8_t col) {
  for (int i = 0; i < map->n; i++) {
    if (strcasecmp(map->bind[i].host, host) == 0) {
      map->bind[i].row = row;
      map->bind[i].col = col;
      return;
    }
  }
  if (map->n == KEYMAP_MAX) return;
  keybind *b = &map->bind[map->n++];
  copyname(b->host, host, strlen(host));
  b->row = row;
  b->col = col;
}

// Closes the gap by shifting the later entries down, because the order of the map is the order in
// which keys_help prints. A name that is not on the map changes nothing.
void unbind(hostmap *map, const char *host) {
  for (int i = 0; i < map->n; i++) {
    if (strcasecmp(map->bind[i].host, host) == 0) {
      memmove(&map->bind[i], &map->bind[i + 1], sizeof(keybind) * size_t(map->n - i - 1));
      map->n--;
      return;
    }
  }
}

// Host key names the front ends can produce: the window's names for the keys
// of an ordinary keyboard, which the terminal view decodes to as well.
int knownhost(const char *s) {
  size_t n = strlen(s);
  if (n == 1) return s[0] > ' ' && s[0] < 0x7F;  // a printable key: "A", "1", "-"
  if ((s[0] == 'F' || s[0] == 'f') && n <= 3) {
    // "F12" parses to 12 with nothing left over and passes; "F13" is out of range and "F1x" leaves
    // an "x". A lone "F" never gets here, since the single-character test has already accepted it
    // as a letter.
    char *end;
    long f = strtol(s + 1, &end, 10);
    return *end == 0 && f >= 1 && f <= 12;
  }
  if (strncasecmp(s, "Keypad ", 7) == 0) {
    const char *k = s + 7;
    // The length test comes first because strchr would also find the terminating NUL of an empty
    // name.
    if (strlen(k) == 1) return strchr("0123456789+-*/.", k[0]) != nullptr;
    return strcasecmp(k, "Enter") == 0;
  }
  static const char *const named[] = {"Return", "Backspace", "Escape", "Tab",    "Space",
                                      "Left",   "Right",     "Up",     "Down",   "Insert",
                                      "Delete", "Home",      "End",    "PageUp", "PageDown"};
  for (const char *m : named)
    if (strcasecmp(s, m) == 0) return 1;
  return 0;
}

// A message buffer that fills up by appending: used counts the characters so far without the
// terminator and stays below n.
struct errbuf {
  char *p;
  size_t n, used;
};

void report(errbuf *e, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void report(errbuf *e, const char *fmt, ...) {
  // A null or full buffer only loses the message; keys_parse counts the bad line all the same.
  if (!e->p || e->used + 1 >= e->n) return;
  va_list ap;
  va_start(ap, fmt);
  int w = vsnprintf(e->p + e->used, e->n - e->used, fmt, ap);
  va_end(ap);
  if (w > 0) e->used += size_t(w);
  // vsnprintf returns the length the whole message would have had. With n = 100 and used = 90, a
  // message of 30 makes used 120, which is brought back to 99, so the next call sees a full
  // buffer.
  if (e->used >= e->n) e->used = e->n - 1;
}

// Narrows b..e to the text without blanks at either end and returns a pointer into it, not
// terminated; *len is 0 when nothing is left. Dropping a trailing '\r' lets files with CRLF line
// ends parse.
const char *trim(const char *b, const char *e, size_t *len) {
  while (b < e && (*b == ' ' || *b == '\t')) b++;
  while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) e--;
  *len = size_t(e - b);
  return b;
}

}  // namespace

void keys_default(hostmap *map) {
  map->n = 0;
  // The device's own table names one host key for each device key; the
  // keypad's digits and Enter come on top.
  for (int i = 0; i < nkeymap; i++) {
    const keydef &k = keymap[i];
    // The device table's "Enter" is the main key, which the host side calls "Return"; the keypad's
    // own Enter is bound separately below.
    bind(map, strcasecmp(k.host, "Enter") == 0 ? "Return" : k.host, k.row, k.col);
  }
  char kp[KEYNAME_LEN];
  for (int d = 0; d <= 9; d++) {
    char digit[2] = {char('0' + d), 0};
    // Takes the position from the device table, so a keypad digit follows its main-row digit; a
    // digit missing from the table gets no keypad key.
    const keydef *k = keymap_find(digit);
    snprintf(kp, sizeof kp, "Keypad %d", d);
    if (k) bind(map, kp, k->row, k->col);
  }
  // This position is written out, not looked up, so it must be changed by hand if validate moves
  // in the device table.
  bind(map, "Keypad Enter", 1, 5);
}

// Leaves *row and *col untouched when the key is not on the map.
int keys_find(const hostmap *map, const char *host, uint8_t *row, uint8_t *col) {
  for (int i = 0; i < map->n; i++) {
    if (strcasecmp(map->bind[i].host, host) == 0) {
      *row = map->bind[i].row;
      *col = map->bind[i].col;
      return 1;
    }
  }
  return 0;
}

int keys_devkey(const char *name, uint8_t *row, uint8_t *col) {
  return keymap_parse(name, row, col);
}

void keys_devname(uint8_t row, uint8_t col, char *out, size_t n) {
  for (int i = 0; i < nkeymap; i++) {
    if (keymap[i].row == row && keymap[i].col == col) {
      snprintf(out, n, "%s", keymap[i].name);
      return;
    }
  }
  // A position without a name is written as ROW,COL, the form keys_devkey also accepts.
  snprintf(out, n, "%u,%u", row, col);
}

int keys_reserved(const char *host) {
  for (const char *r : reserved)
    if (strcasecmp(r, host) == 0) return 1;
  return 0;
}

// Edits map line by line as it reads, so a later line for the same host key overrides an earlier
// one. text needs no terminator, since len bounds each scan.
int keys_parse(hostmap *map, const char *text, size_t len, const char *file, char *err,
               size_t errn) {
  errbuf e{err, errn, 0};
  if (err && errn) err[0] = 0;
  int bad = 0, line = 0;
  const char *p = text, *end = text + len;
  while (p < end) {
    line++;
    const char *eol = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
    if (!eol) eol = end;
    size_t n;
    const char *s = trim(p, eol, &n);
    // Steps over the newline only if there was one; a last line without it leaves p at end and
    // stops the loop.
    p = eol + (eol < end);
    // Only a '#' that opens the line starts a comment. In "A = 1 # one" the device key would be
    // read as "1 # one".
    if (n == 0 || s[0] == '#') continue;
    // The names become C strings below, where a NUL would silently cut them short.
    if (memchr(s, 0, n)) {
      report(&e, "%s:%d: a NUL byte in the line\n", file, line);
      bad++;
      continue;
    }
    const char *eq = nullptr;
    for (const char *q = s; q < s + n; q++)
      if (*q == '=') eq = q;
    if (!eq) {
      report(&e, "%s:%d: expected HOSTKEY = DEVICEKEY\n", file, line);
      bad++;
      continue;
    }
    size_t hn, dn;
    const char *h = trim(s, eq, &hn);
    const char *d = trim(eq + 1, s + n, &dn);
    if (hn == 0 || dn == 0) {
      report(&e, "%s:%d: expected HOSTKEY = DEVICEKEY\n", file, line);
      bad++;
      continue;
    }
    // Must precede copyname, which would shorten the name and could turn it into a different one.
    if (hn >= KEYNAME_LEN || dn >= KEYNAME_LEN) {
      report(&e, "%s:%d: name too long\n", file, line);
      bad++;
      continue;
    }
    char host[KEYNAME_LEN], dev[KEYNAME_LEN];
    copyname(host, h, hn);
    copyname(dev, d, dn);
    // Has to happen before knownhost, which knows the key as "=" and not by the word.
    if (strcasecmp(host, "Equals") == 0) strcpy(host, "=");
    if (!knownhost(host)) {
      report(&e, "%s:%d: unknown host key '%s'\n", file, line, host);
      bad++;
      continue;
    }
    // Checked before "none", so a line that would take a reserved key off the map is reported too.
    if (keys_reserved(host)) {
      report(&e, "%s:%d: host key '%s' is kept for the front end\n", file, line, host);
      bad++;
      continue;
    }
    if (strcasecmp(dev, "none") == 0) {
      unbind(map, host);
      continue;
    }
    uint8_t row, col;
    if (keys_devkey(dev, &row, &col) != 0) {
      report(&e, "%s:%d: unknown device key '%s'\n", file, line, dev);
      bad++;
      continue;
    }
    if (map->n == KEYMAP_MAX && !keys_find(map, host, &row, &col)) {
      report(&e, "%s:%d: too many keys on the map\n", file, line);
      bad++;
      continue;
    }
    bind(map, host, row, col);
  }
  return bad;
}

// A relative XDG_CONFIG_HOME is ignored in favour of HOME. A path that does not fit in n bytes
// also gives -1, so a shortened path is never used.
int keys_path(char *buf, size_t n) {
  const char *xdg = getenv("XDG_CONFIG_HOME");
  int w;
  if (xdg && xdg[0] == '/') {
    w = snprintf(buf, n, "%s/pixdev/keys", xdg);
  } else {
    const char *home = getenv("HOME");
    if (!home || !home[0]) return -1;
    w = snprintf(buf, n, "%s/.config/pixdev/keys", home);
  }
  return (w < 0 || size_t(w) >= n) ? -1 : 0;
}

int keys_load(hostmap *map, const char *path, char *err, size_t errn) {
  if (err && errn) err[0] = 0;
  FILE *f = fopen(path, "rb");
  if (!f) {
    if (errno == ENOENT) return 0;
    if (err) snprintf(err, errn, "%s: %s\n", path, strerror(errno));
    return -1;
  }
  // A remap file is a few dozen short lines; 64 KiB is far more than any needs.
  static char text[65536];
  size_t len = fread(text, 1, sizeof text, f);
  // A file of exactly 65536 bytes fills the buffer and is accepted; one more byte to read means it
  // is too long. Such a file is refused whole, leaving map as it was, instead of being applied up
  // to the cut.
  int failed = ferror(f), more = !failed && fgetc(f) != EOF;
  fclose(f);
  if (failed || more) {
    if (err)
      snprintf(err, errn, "%s: %s\n", path, failed ? "cannot be read" : "longer than 64 KiB");
    return -1;
  }
  return keys_parse(map, text, len, path, err, errn);
}

void keys_help(const hostmap *map, char *out, size_t n) {
  size_t used = 0;
  out[0] = 0;
  // One line a device position that has host keys, in the order they first
  // appear on the map.
  for (int i = 0; i < map->n; i++) {
    const keybind &b = map->bind[i];
    int seen = 0;
    // A position is printed at its first entry only; later entries with the same row and column
    // were already gathered into that line by the inner loop below.
    for (int j = 0; j < i; j++)
      if (map->bind[j].row == b.row && map->bind[j].col == b.col) seen = 1;
    if (seen) continue;
    char name[16], hosts[160];
    keys_devname(b.row, b.col, name, sizeof name);
    size_t h = 0;
    hosts[0] = 0;
    for (int j = i; j < map->n; j++) {
      if (map->bind[j].row != b.row || map->bind[j].col != b.col) continue;
      int w = snprintf(hosts + h, sizeof hosts - h, "%s%s", h ? ", " : "", map->bind[j].host);
      if (w > 0) h += size_t(w);
      if (h >= sizeof hosts) h = sizeof hosts - 1;
    }
    char pos[12];
    snprintf(pos, sizeof pos, "(%u,%u)", b.row, b.col);
    int w = snprintf(out + used, n - used, "  %-9s%-8s%s\n", name, pos, hosts);
    // When out is full the help ends here, the last line possibly cut short but still terminated.
    if (w < 0 || used + size_t(w) >= n) return;
    used += size_t(w);
  }
}
