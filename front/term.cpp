// term.cpp: the device in a terminal.
//
// A terminal of at least 128 columns and 34 rows shows the panel in
// upper-half blocks, two dots a character cell (the top dot as the
// foreground colour, the bottom one as the background), in the grey shades
// of the 256-colour palette. A smaller one, down to 80 x 24, shows it whole
// in Braille cells, 2 x 4 dots each (64 x 16 cells), the greys turned into
// dots by an ordered dither. Under the panel: the status line, the end or
// pause text and messages, and the last lines the device programs printed.
// The help takes the whole screen, in columns, a page at a time when even
// that is too small.
//
// Keys: where the terminal speaks the progressive keyboard protocol (it
// answers the query CSI ? u), the view asks it for press, repeat and release
// events and holds device keys exactly as long as the player does. Elsewhere
// a key press is held for TAP_MS, which is shorter than any keyboard's
// auto-repeat delay, and again while its auto-repeats keep coming; the
// front end's own keys act once a press, an auto-repeat stream being told
// from a second press by its rhythm. The terminal's settings are put back on
// every way out: quit, end of input, a terminating signal, or a crash.
#include "device/fileout.h"
#include "front/front.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "front/loop.h"
#include "front/lcd.h"

namespace {

// A tap holds a device key this long: two frames of a game that reads its
// keys 30 times a second, so a tap is seen once or twice.
constexpr int TAP_MS = 60;
// After an auto-repeat, a device key stays held this long unless the
// repeats' own interval is known (twice that, within these bounds).
constexpr int REPEAT_MS = 150, REPEAT_MIN_MS = 50;
// Auto-repeats come closer together than this; a second press of a
// one-shot key this soon after the first one waits as long to see whether
// more follow (then it was the start of the auto-repeat).
constexpr int RHYTHM_MS = 100;
// Past this, a press is certainly not an auto-repeat (the longest auto-repeat
// delay keyboards are set to).
constexpr int REPEAT_DELAY_MAX_MS = 1000;
constexpr int FRAME_MS = 1000 / 60;
constexpr int ESC_MS = 30;  // a lone ESC: the Escape key, not a sequence
constexpr int CONSOLE_LINES = 4;

// The progressive keyboard protocol: flags 1 (unambiguous escapes), 2 (event
// types) and 8 (every key as an escape code), pushed at the start and popped
// at the end; the query whose answer says the terminal speaks it.
const char KBD_PUSH[] = "\x1b[>11u\x1b[?u";

struct termios saved;
volatile sig_atomic_t rawon = 0;
volatile sig_atomic_t stop = 0, resized = 0, resumed = 0;

const char LEAVE[] = "\x1b[<u\x1b[0m\x1b[?25h\x1b[?1049l";

// Async-signal-safe: only tcsetattr and write.
void restore() {
  if (!rawon) return;
  rawon = 0;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  ssize_t w = write(STDOUT_FILENO, LEAVE, sizeof LEAVE - 1);
  (void)w;
}

void onstop(int) { stop = 1; }
void onwinch(int) { resized = 1; }
void oncont(int) { resumed = 1; }
void oncrash(int sig) {
  restore();
  signal(sig, SIG_DFL);
  raise(sig);
}

const int stopsigs[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
const int crashsigs[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction oldstop[5], oldcrash[5], oldwinch, oldcont;

void catchsignals() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = onstop;
  for (int i = 0; i < 5; i++) sigaction(stopsigs[i], &sa, &oldstop[i]);
  sa.sa_handler = oncrash;
  sa.sa_flags = SA_RESETHAND;
  for (int i = 0; i < 5; i++) sigaction(crashsigs[i], &sa, &oldcrash[i]);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = onwinch;
  sigaction(SIGWINCH, &sa, &oldwinch);
  sa.sa_handler = oncont;
  sigaction(SIGCONT, &sa, &oldcont);
}

void releasesignals() {
  for (int i = 0; i < 5; i++) sigaction(stopsigs[i], &oldstop[i], nullptr);
  for (int i = 0; i < 5; i++) sigaction(crashsigs[i], &oldcrash[i], nullptr);
  sigaction(SIGWINCH, &oldwinch, nullptr);
  sigaction(SIGCONT, &oldcont, nullptr);
}

int goraw() {
  struct termios t = saved;
  t.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | BRKINT | INPCK | ISTRIP);
  t.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &t) != 0) return -1;
  rawon = 1;
  return 0;
}

// ---- output -----------------------------------------------------------------

struct outbuf {
  char b[1 << 17];
  size_t n;
};
outbuf out;

void flush() {
  fileout_all(STDOUT_FILENO, out.b, out.n);
  out.n = 0;
}

void put(const char *s, size_t n) {
  if (out.n + n > sizeof out.b) flush();
  if (n > sizeof out.b) return;
  memcpy(out.b + out.n, s, n);
  out.n += n;
}
void puts_(const char *s) { put(s, strlen(s)); }
void putf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void putf(const char *fmt, ...) {
  char tmp[512];
  va_list ap;
  va_start(ap, fmt);
  int w = vsnprintf(tmp, sizeof tmp, fmt, ap);
  va_end(ap);
  if (w > 0) put(tmp, size_t(w) < sizeof tmp ? size_t(w) : sizeof tmp - 1);
}

// The 256-colour grey of a luminance: the greys 232 (darkest) to 255, from
// a dark step for the darkest dots to a light one for the lightest.
int grey(uint8_t lum) { return 233 + lum * 20 / 255; }

// ---- the screen ---------------------------------------------------------------

struct screen {
  int cols, rows;
  int braille;             // 1: the panel in Braille cells
  int prow;                // rows the panel takes (32 or 16)
  uint16_t cell[32][128];  // what each cell shows: colours or Braille dots
  int valid;               // cell[] matches the terminal
  char lines[CONSOLE_LINES][130];
  char partial[130];
  char below[8192];         // the text under the panel last drawn
  int helppage, helppages;  // the help's page shown, and how many it has
};
screen scr;

void measure() {
  struct winsize ws;
  scr.cols = 80;
  scr.rows = 24;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col && ws.ws_row) {
    scr.cols = ws.ws_col;
    scr.rows = ws.ws_row;
  }
  scr.braille = scr.cols < FRONT_W || scr.rows < FRONT_H / 2 + 2;
  scr.prow = scr.braille ? FRONT_H / 4 : FRONT_H / 2;
  scr.valid = 0;
  scr.below[0] = 0;
}

// The ordered dither's thresholds: a dot of darkness t (0 light .. 16 the
// darkest on the panel) is inked where t > bayer[y % 4][x % 4].
const uint8_t bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Braille: dot (x, y) of a 2 x 4 cell is this bit of the code point's offset
// from U+2800.
const uint8_t braillebit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

void drawbraille(const uint8_t *lum) {
  // The lightest and darkest dots on the panel span the dither's range,
  // so the text-mode dark is solid at any contrast and grey is half inked.
  int lo = 255, hi = 0;
  for (int i = 0; i < FRONT_W * FRONT_H; i++) {
    if (lum[i] < lo) lo = lum[i];
    if (lum[i] > hi) hi = lum[i];
  }
  const int span = hi - lo;
  puts_("\x1b[38;5;234;48;5;251m");
  for (int r = 0; r < scr.prow && r < scr.rows; r++) {
    int at = -1;
    for (int cx = 0; cx < FRONT_W / 2 && cx < scr.cols; cx++) {
      uint8_t bits = 0;
      for (int dy = 0; dy < 4; dy++)
        for (int dx = 0; dx < 2; dx++) {
          int x = 2 * cx + dx, y = 4 * r + dy;
          int t = span > 0 ? (hi - lum[y * FRONT_W + x]) * 16 / span : 0;
          if (t > bayer[y % 4][x % 4]) bits |= braillebit[dy][dx];
        }
      if (scr.valid && scr.cell[r][cx] == bits) continue;
      scr.cell[r][cx] = bits;
      if (at != cx) putf("\x1b[%d;%dH", r + 1, cx + 1);
      char u[3] = {char(0xE2), char(0xA0 + (bits >> 6)), char(0x80 + (bits & 0x3F))};
      put(u, 3);
      at = cx + 1;
    }
  }
  puts_("\x1b[0m");
  scr.valid = 1;
}

void drawblocks(const uint8_t *lum) {
  int lastfg = -1, lastbg = -1;
  for (int r = 0; r < scr.prow && r < scr.rows; r++) {
    int at = -1;  // column where the cursor stands, -1 unknown
    for (int x = 0; x < FRONT_W && x < scr.cols; x++) {
      int fg = grey(lum[2 * r * FRONT_W + x]), bg = grey(lum[(2 * r + 1) * FRONT_W + x]);
      uint16_t both = uint16_t(fg << 8 | bg);
      if (scr.valid && scr.cell[r][x] == both) continue;
      scr.cell[r][x] = both;
      if (at != x) putf("\x1b[%d;%dH", r + 1, x + 1);
      if (fg != lastfg || bg != lastbg) putf("\x1b[38;5;%d;48;5;%dm", fg, bg);
      lastfg = fg;
      lastbg = bg;
      puts_("\xe2\x96\x80");  // U+2580 upper half block
      at = x + 1;
    }
  }
  puts_("\x1b[0m");
  scr.valid = 1;
}

void drawpanel(const uint8_t *lum) {
  if (scr.braille)
    drawbraille(lum);
  else
    drawblocks(lum);
}

// Writes the lines of text from terminal row `row` on while row <= last,
// each cut to the screen's width; with erase, each row is cleared first.
// The row after the last one written.
int putlines(const char *text, int row, int last, bool erase) {
  for (const char *p = text; *p && row <= last; row++) {
    const char *e = strchr(p, '\n');
    size_t n = e ? size_t(e - p) : strlen(p);
    putf("\x1b[%d;1H", row);
    if (erase) puts_("\x1b[2K");
    put(p, n > size_t(scr.cols) ? size_t(scr.cols) : n);
    p = e ? e + 1 : p + n;
  }
  return row;
}

int countlines(const char *text) {
  int n = 0;
  for (const char *p = text; *p; p++) n += *p == '\n';
  return n + (text[0] && text[strlen(text) - 1] != '\n');
}

// The help takes the whole screen but its last row, in columns where they
// fit, else a page of single lines at a time (H turns the page).
void drawhelp(const frontloop *c) {
  static char help[8192], laid[16384];
  loop_help(c, help, sizeof help);
  const int space = scr.rows - 1 > 1 ? scr.rows - 1 : 1;
  const char *text = laid;
  if (loop_columns(help, scr.cols, space, laid, sizeof laid) == 0) {
    scr.helppages = 1;
  } else {
    scr.helppages = (countlines(help) + space - 1) / space;
    if (scr.helppage >= scr.helppages) scr.helppage = scr.helppages - 1;
    text = help;
    for (int skip = scr.helppage * space; skip > 0 && *text; skip--) {
      const char *e = strchr(text, '\n');
      text = e ? e + 1 : text + strlen(text);
    }
  }
  puts_("\x1b[0m\x1b[2J");
  putlines(text, 1, space, false);
  char foot[120];
  if (scr.helppages > 1)
    snprintf(foot, sizeof foot, "help page %d/%d   H: %s", scr.helppage + 1, scr.helppages,
             scr.helppage + 1 < scr.helppages ? "next page" : "close");
  else
    snprintf(foot, sizeof foot, "help   H: close");
  putlines(foot, scr.rows, scr.rows, true);
  scr.valid = 0;  // the panel is drawn whole again when the help goes
  scr.below[0] = 0;
}

// The status line, then the end or pause text and the message, then as many
// of the programs' last lines as the rows left hold.
void drawbelow(const frontloop *c) {
  static char text[8192], title[256], status[4096];
  loop_title(c, title, sizeof title);
  loop_status(c, status, sizeof status);
  const int top = scr.prow + 1;
  int room = scr.rows - top + 1 - 1 - countlines(status);
  size_t u = 0;
  auto add = [&](const char *s) {
    int w = snprintf(text + u, sizeof text - u, "%s", s);
    if (w > 0) u += size_t(w) < sizeof text - u ? size_t(w) : sizeof text - u - 1;
  };
  add(title);
  add("   (H: help)\n");
  add(status);
  const char *last[CONSOLE_LINES + 1];
  for (int i = 0; i < CONSOLE_LINES; i++) last[i] = scr.lines[i];
  last[CONSOLE_LINES] = scr.partial;
  for (int i = room < CONSOLE_LINES + 1 ? CONSOLE_LINES + 1 - (room > 0 ? room : 0) : 0;
       i <= CONSOLE_LINES; i++) {
    add(last[i]);
    add("\n");
  }
  if (strcmp(text, scr.below) == 0) return;
  snprintf(scr.below, sizeof scr.below, "%s", text);
  putf("\x1b[%d;1H\x1b[0m\x1b[J", top);
  putlines(text, top, scr.rows, false);
}

// Keeps the last lines of what the device programs printed.
void takeconsole(frontview *v) {
  if (!v->console) return;
  char buf[4096];
  size_t n;
  int stream;
  while ((n = v->console(v->ctx, buf, sizeof buf, &stream)) > 0) {
    for (size_t i = 0; i < n; i++) {
      char ch = buf[i];
      size_t len = strlen(scr.partial);
      if (ch == '\n' || len == sizeof scr.partial - 1) {
        memmove(scr.lines[0], scr.lines[1], sizeof scr.lines[0] * (CONSOLE_LINES - 1));
        snprintf(scr.lines[CONSOLE_LINES - 1], sizeof scr.lines[0], "%s", scr.partial);
        scr.partial[0] = 0;
        if (ch == '\n') continue;
        len = 0;
      }
      if (ch == '\r') continue;
      if (uint8_t(ch) < ' ' || ch == 0x7F) ch = '?';
      scr.partial[len] = ch;
      scr.partial[len + 1] = 0;
    }
  }
}

// ---- keys ---------------------------------------------------------------------

enum keyevent { KEY_TAP, KEY_PRESS, KEY_REPEAT, KEY_RELEASE };

int kbdproto = 0;  // 1: the terminal reports presses, repeats and releases

// A key the view holds down for the device (or Tab): until when, in legacy
// mode; when its last press or repeat came and the gap before that.
struct heldkey {
  char name[KEYNAME_LEN];
  uint64_t until, last, gap;
};
heldkey held[32];
int nheld;

// One-shot keys: when each last came, and a second press that waits to see
// whether it starts an auto-repeat.
struct shotkey {
  char name[KEYNAME_LEN];
  uint64_t last, pending;  // pending: when that press came, 0 none
};
shotkey shots[16];
int nshots;

heldkey *findheld(const char *name) {
  for (int i = 0; i < nheld; i++)
    if (strcmp(held[i].name, name) == 0) return &held[i];
  return nullptr;
}

void letgo(frontloop *c, int i) {
  loop_key(c, held[i].name, 0);
  held[i] = held[--nheld];
}

// The help turns its pages with H before it closes.
void oneshot(frontloop *c, const char *name) {
  if ((strcmp(name, "H") == 0 || strcmp(name, "F10") == 0) && c->help &&
      scr.helppage + 1 < scr.helppages) {
    scr.helppage++;
    scr.helppages = 0;  // drawn again
    return;
  }
  if (strcmp(name, "H") == 0 || strcmp(name, "F10") == 0) scr.helppage = 0;
  loop_key(c, name, 1);
  loop_key(c, name, 0);
}

shotkey *findshot(const char *name) {
  for (int i = 0; i < nshots; i++)
    if (strcmp(shots[i].name, name) == 0) return &shots[i];
  if (nshots == 16) return nullptr;
  shotkey *k = &shots[nshots++];
  snprintf(k->name, KEYNAME_LEN, "%s", name);
  k->last = 0;
  k->pending = 0;
  return k;
}

// A key event. Bytes and sequences without an event type are taps; where
// the terminal speaks the protocol, a sequence without one is a press
// (the protocol leaves the type out for presses), while a plain byte (which
// the protocol never sends for a key) stays a tap, so it is never held for
// good waiting for a release.
void keyin(frontloop *c, const char *name, keyevent ev, bool escaped = false) {
  uint64_t now = loop_now();
  if (ev == KEY_TAP && kbdproto && escaped) ev = KEY_PRESS;
  if (!loop_holds(c, name)) {
    if (ev == KEY_PRESS) oneshot(c, name);
    if (ev != KEY_TAP) return;
    shotkey *k = findshot(name);
    if (!k) return;
    uint64_t gap = k->last ? now - k->last : UINT64_MAX;
    k->last = now;
    if (k->pending) {
      k->pending = 0;  // a second event close behind: an auto-repeat stream
    } else if (gap <= uint64_t(RHYTHM_MS)) {
      // within a stream of auto-repeats
    } else if (gap >= uint64_t(REPEAT_DELAY_MAX_MS)) {
      oneshot(c, name);
    } else {
      k->pending = now;
    }
    return;
  }
  heldkey *h = findheld(name);
  switch (ev) {
    case KEY_PRESS:
      if (h) return;
      break;
    case KEY_REPEAT:
      return;
    case KEY_RELEASE:
      if (h) letgo(c, int(h - held));
      return;
    case KEY_TAP:
      if (h) {  // an auto-repeat: held on while they come
        uint64_t gap = now - h->last, hold = REPEAT_MS;
        if (h->gap && h->gap < uint64_t(REPEAT_MS)) hold = 2 * gap;
        if (hold < uint64_t(REPEAT_MIN_MS)) hold = REPEAT_MIN_MS;
        if (hold > uint64_t(REPEAT_MS)) hold = REPEAT_MS;
        h->gap = gap;
        h->last = now;
        h->until = now + hold;
        return;
      }
      break;
  }
  loop_key(c, name, 1);
  if (nheld == 32) {
    loop_key(c, name, 0);
    return;
  }
  h = &held[nheld++];
  snprintf(h->name, KEYNAME_LEN, "%s", name);
  h->last = now;
  h->gap = 0;
  h->until = ev == KEY_PRESS ? UINT64_MAX : now + TAP_MS;
}

// Lets go of held keys whose time is up (all of them with all), and acts on
// second presses that no auto-repeat followed.
void expire(frontloop *c, int all) {
  uint64_t now = loop_now();
  for (int i = 0; i < nheld;) {
    if (all || now >= held[i].until)
      letgo(c, i);
    else
      i++;
  }
  for (int i = 0; i < nshots; i++)
    if (shots[i].pending && now >= shots[i].pending + RHYTHM_MS) {
      shots[i].pending = 0;
      if (!all) oneshot(c, shots[i].name);
    }
}

// The key a protocol key code names (a Unicode code point or one of the
// protocol's own codes for keys without one), nullptr for none we use.
const char *codename(long code, char *one) {
  switch (code) {
    case 13:
      return "Return";
    case 9:
      return "Tab";
    case 127:
    case 8:
      return "Backspace";
    case 27:
      return "Escape";
    case 32:
      return "Space";
    case 57414:
      return "Keypad Enter";
    default:
      break;
  }
  static const char *const keypad[] = {"Keypad 0", "Keypad 1", "Keypad 2", "Keypad 3", "Keypad 4",
                                       "Keypad 5", "Keypad 6", "Keypad 7", "Keypad 8", "Keypad 9"};
  if (code >= 57399 && code <= 57408) return keypad[code - 57399];
  if (code > ' ' && code < 0x7F) {
    one[0] = (code >= 'a' && code <= 'z') ? char(code - 'a' + 'A') : char(code);
    one[1] = 0;
    return one;
  }
  return nullptr;
}

// A CSI sequence's parameters "a:b;c:d;...": field f, subfield k (dflt when
// absent or empty).
long csiparam(const char *p, int f, int k, long dflt) {
  for (int i = 0; i < f; i++) {
    p = strchr(p, ';');
    if (!p) return dflt;
    p++;
  }
  for (int i = 0; i < k; i++) {
    const char *q = strpbrk(p, ":;");
    if (!q || *q == ';') return dflt;
    p = q + 1;
  }
  if (*p < '0' || *p > '9') return dflt;
  return strtol(p, nullptr, 10);
}

// One CSI or SS3 sequence: its private marker (or 0), parameters and final
// byte.
void sequence(frontloop *c, char marker, const char *params, char final) {
  if (marker == '?' && final == 'u') {  // the answer to the protocol query
    kbdproto = (csiparam(params, 0, 0, 0) & 2) != 0;
    return;
  }
  if (marker) return;
  long mods = csiparam(params, 1, 0, 1) - 1;  // bits: 1 shift, 2 alt, 4 ctrl
  long type = csiparam(params, 1, 1, 1);
  keyevent ev = type == 3 ? KEY_RELEASE : type == 2 ? KEY_REPEAT : KEY_TAP;
  if (ev == KEY_RELEASE) kbdproto = 1;  // only the protocol reports releases
  char one[2];
  const char *name = nullptr;
  switch (final) {
    case 'A':
      name = "Up";
      break;
    case 'B':
      name = "Down";
      break;
    case 'C':
      name = "Right";
      break;
    case 'D':
      name = "Left";
      break;
    case 'H':
      name = "Home";
      break;
    case 'F':
      name = "End";
      break;
    case 'P':
      name = "F1";
      break;
    case 'Q':
      name = "F2";
      break;
    case 'R':
      name = "F3";
      break;
    case 'S':
      name = "F4";
      break;
    case 'M':
      name = "Keypad Enter";
      break;
    case 'Z':
      name = "Tab";
      break;  // shift-Tab
    case 'u': {
      long code = csiparam(params, 0, 0, 0);
      if ((mods & 4) && (code == 'c' || code == 'q')) {
        if (ev != KEY_RELEASE) c->quit = 1;
        return;
      }
      name = codename(code, one);
      break;
    }
    case '~': {
      static const struct {
        int code;
        const char *name;
      } tilde[] = {{2, "Insert"}, {3, "Delete"}, {5, "PageUp"}, {6, "PageDown"},
                   {11, "F1"},    {12, "F2"},    {13, "F3"},    {14, "F4"},
                   {15, "F5"},    {17, "F6"},    {18, "F7"},    {19, "F8"},
                   {20, "F9"},    {21, "F10"},   {23, "F11"},   {24, "F12"}};
      long code = csiparam(params, 0, 0, 0);
      for (const auto &t : tilde)
        if (t.code == code) name = t.name;
      break;
    }
    default:
      break;
  }
  if (name) keyin(c, name, ev, true);
}

// Decodes the bytes of one read into key events; returns how many bytes it
// used (an incomplete escape sequence at the end is left for later).
size_t decode(frontloop *c, const uint8_t *b, size_t n, int final) {
  size_t i = 0;
  while (i < n) {
    uint8_t ch = b[i];
    if (ch == 0x1B) {
      if (i + 1 >= n) {
        if (!final) return i;
        keyin(c, "Escape", KEY_TAP);
        i++;
        continue;
      }
      if (b[i + 1] != '[' && b[i + 1] != 'O') {
        keyin(c, "Escape", KEY_TAP);
        i++;
        continue;
      }
      // CSI or SS3: parameters, then a final byte 0x40..0x7E.
      size_t j = i + 2;
      while (j < n && (b[j] < 0x40 || b[j] > 0x7E)) j++;
      if (j >= n) {
        if (!final) return i;
        i = n;
        continue;
      }
      char params[32] = {0};
      size_t p0 = i + 2;
      char marker = 0;
      if (p0 < j && (b[p0] == '?' || b[p0] == '>' || b[p0] == '<' || b[p0] == '='))
        marker = char(b[p0++]);
      size_t pn = j - p0;
      if (pn < sizeof params) memcpy(params, b + p0, pn);
      sequence(c, marker, params, char(b[j]));
      i = j + 1;
      continue;
    }
    char one[2] = {0, 0};
    if (ch == 0x03 || ch == 0x11) {
      c->quit = 1;  // Ctrl-C, Ctrl-Q: the terminal sends them as bytes in raw mode
    } else if (ch == '\r' || ch == '\n') {
      keyin(c, "Return", KEY_TAP);
    } else if (ch == 0x7F || ch == 0x08) {
      keyin(c, "Backspace", KEY_TAP);
    } else if (ch == '\t') {
      keyin(c, "Tab", KEY_TAP);
    } else if (ch == ' ') {
      keyin(c, "Space", KEY_TAP);
    } else if (ch > ' ' && ch < 0x7F) {
      one[0] = (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : char(ch);
      keyin(c, one, KEY_TAP);
    }
    i++;
  }
  return n;
}

struct inbuf {
  uint8_t b[256];
  size_t n;
  uint64_t since;  // when the incomplete sequence in b began
};
inbuf in;

// Reads what is there; returns -1 at end of input.
int readkeys(frontloop *c) {
  for (;;) {
    ssize_t r = read(STDIN_FILENO, in.b + in.n, sizeof in.b - in.n);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 && in.n == 0) return 0;
    if (r < 0) return errno == EAGAIN ? 0 : -1;
    if (r == 0) break;
    if (in.n == 0) in.since = loop_now();
    in.n += size_t(r);
    if (in.n < sizeof in.b) break;
  }
  int final = loop_now() >= in.since + ESC_MS || in.n == sizeof in.b;
  size_t used = decode(c, in.b, in.n, final);
  memmove(in.b, in.b + used, in.n - used);
  in.n -= used;
  return 0;
}

}  // namespace

int front_terminal(frontview *view) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return FRONT_NODISPLAY;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return FRONT_NODISPLAY;
  stop = 0;
  resized = 0;
  resumed = 0;
  catchsignals();
  if (goraw() != 0) {
    releasesignals();
    return FRONT_NODISPLAY;
  }
  atexit(restore);
  memset(&scr, 0, sizeof scr);
  nheld = 0;
  nshots = 0;
  kbdproto = 0;
  in.n = 0;
  puts_("\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J");
  puts_(KBD_PUSH);
  measure();
  static frontloop c;
  loop_init(&c, view);
  // Messages go to standard error only when it leads elsewhere than into
  // the picture.
  c.quiet = isatty(STDERR_FILENO);
  c.shotscale = 8;
  uint64_t next = loop_now();
  int helpshown = 0;
  while (!c.quit && !stop) {
    uint64_t now = loop_now();
    int wait = now < next ? int(next - now) : 0;
    if (in.n && wait > ESC_MS) wait = ESC_MS;
    struct pollfd pfd {
      STDIN_FILENO, POLLIN, 0
    };
    int p = poll(&pfd, 1, wait);
    if (p > 0 && (pfd.revents & (POLLHUP | POLLERR)) && !(pfd.revents & POLLIN)) break;
    if ((p > 0 || in.n) && readkeys(&c) != 0) break;
    if (resumed) {
      resumed = 0;
      goraw();
      puts_("\x1b[?1049h\x1b[?25l\x1b[2J");
      // The flags pushed at the start may still be there: popped first, so
      // the one pop at the end leaves the terminal as it was.
      puts_("\x1b[<u");
      puts_(KBD_PUSH);
      measure();
      helpshown = 0;
    }
    if (resized) {
      resized = 0;
      puts_("\x1b[0m\x1b[2J");
      measure();
      helpshown = 0;
    }
    now = loop_now();
    if (now < next) continue;
    expire(&c, 0);
    loop_frame(&c);
    takeconsole(view);
    if (c.help != helpshown || (c.help && !scr.helppages)) {
      if (c.help) drawhelp(&c);
      if (!c.help && helpshown) puts_("\x1b[0m\x1b[2J");
      helpshown = c.help;
    }
    if (!c.help) {
      drawpanel(c.lum);
      drawbelow(&c);
    }
    flush();
    next += FRAME_MS;
    if (next <= now) next = now + FRAME_MS;
  }
  expire(&c, 1);
  loop_done(&c);
  flush();
  restore();
  releasesignals();
  return FRONT_QUIT;
}
