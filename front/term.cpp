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
// that is too small. The inspector (F3, inspterm) goes beside the panel
// where a display page fits there, else in the panel's place, in sheets.
// The view honours its terminal: NO_COLOR gives no colour codes (the panel
// dithered into plain Braille or blocks), a locale whose character set is
// not UTF-8 a drawing in ASCII characters, and TERM=dumb (or no TERM) no
// terminal view at all.
// With a prompt (pixdev debug), termprompt has the rows under the panel
// and, while the script is stopped, the keys.
// Keys come in through termkeys. The terminal's settings are put back on
// every way out: quit, end of input, a terminating signal, or a crash.
#include "hostio/fileout.h"
#include "front/front.h"

#include <clocale>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "front/braille.h"
#include "front/columns.h"
#include "front/inspterm.h"
#include "front/loop.h"
#include "front/lcd.h"
#include "front/termkeys.h"
#include "front/termprompt.h"

namespace {

constexpr int FRAME_MS = 1000 / 60;
constexpr int CONSOLE_LINES = 4;

// The progressive keyboard protocol: flags 1 (unambiguous escapes), 2 (event
// types) and 8 (every key as an escape code), pushed at the start and popped
// at the end; the query whose answer says the terminal speaks it.
const char KBD_PUSH[] = "\x1b[>11u\x1b[?u";
// The flags while a prompt has the keys (none: text comes as text) and
// while the device has them again.
const char KBD_TEXT[] = "\x1b[=0;1u", KBD_KEYS[] = "\x1b[=11;1u";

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
  int colour;              // 1: colour codes allowed (no NO_COLOR)
  int utf8;                // 1: the locale's characters are UTF-8 (else ASCII)
  int braille;             // 1: the panel in Braille cells
  int prow;                // rows the panel takes (32 or 16)
  int shown;               // of them, rows drawn (fewer on a short terminal)
  int band;                // 1: a prompt's band under the panel
  uint16_t cell[32][128];  // what each cell shows: colours or Braille dots
  int valid;               // cell[] matches the terminal
  char lines[CONSOLE_LINES][130];
  char partial[130];
  char below[8192];           // the text under the panel last drawn
  int helppage, helppages;    // the help's page shown, and how many it has
  int inspsheet, inspsheets;  // the inspector's sheet shown, and how many it has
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
  scr.braille = scr.cols < FRONT_W || scr.rows < FRONT_H / 2 + (scr.band ? TP_BLOCKROWS : 2);
  scr.prow = scr.braille ? FRONT_H / 4 : FRONT_H / 2;
  scr.shown = scr.prow < scr.rows ? scr.prow : scr.rows;
  if (scr.band && scr.rows - scr.shown < TP_MINROWS)
    scr.shown = scr.rows > TP_MINROWS ? scr.rows - TP_MINROWS : 0;
  scr.valid = 0;
  scr.below[0] = 0;
}

// The ordered dither's thresholds: a dot of darkness t (0 light .. 16 the
// darkest on the panel) is inked where t > bayer[y % 4][x % 4].
const uint8_t bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The panel's lightest and darkest dots span the dither's range, so the
// text-mode dark is solid at any contrast and grey is half inked.
struct inking {
  int lo, hi;
};

inking inkrange(const uint8_t *lum) {
  inking k{255, 0};
  for (int i = 0; i < FRONT_W * FRONT_H; i++) {
    if (lum[i] < k.lo) k.lo = lum[i];
    if (lum[i] > k.hi) k.hi = lum[i];
  }
  return k;
}

bool inked(const inking &k, const uint8_t *lum, int x, int y) {
  const int span = k.hi - k.lo;
  int t = span > 0 ? (k.hi - lum[y * FRONT_W + x]) * 16 / span : 0;
  return t > bayer[y % 4][x % 4];
}

// The fixed pair of colours the dithered drawings use: dark dots on light.
const char INKCOLOURS[] = "\x1b[38;5;234;48;5;251m";

void drawbraille(const uint8_t *lum) {
  const inking k = inkrange(lum);
  if (scr.colour) puts_(INKCOLOURS);
  for (int r = 0; r < scr.shown; r++) {
    int at = -1;
    for (int cx = 0; cx < FRONT_W / 2 && cx < scr.cols; cx++) {
      uint8_t bits = 0;
      for (int dy = 0; dy < 4; dy++)
        for (int dx = 0; dx < 2; dx++)
          if (inked(k, lum, 2 * cx + dx, 4 * r + dy)) bits |= BRAILLE_BIT[dy][dx];
      if (scr.valid && scr.cell[r][cx] == bits) continue;
      scr.cell[r][cx] = bits;
      if (at != cx) putf("\x1b[%d;%dH", r + 1, cx + 1);
      char u[3];
      put(u, size_t(braille_cell(bits, scr.utf8, u)));
      at = cx + 1;
    }
  }
  puts_("\x1b[0m");
  scr.valid = 1;
}

// Two dots a cell in greys: the upper half block, the top dot's grey as
// its foreground and the bottom one's as its background.
void drawgreys(const uint8_t *lum) {
  int lastfg = -1, lastbg = -1;
  for (int r = 0; r < scr.shown; r++) {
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

// Two dots a cell, dithered: no dot, the top one, the bottom one or both,
// as blocks (U+2580, U+2584, U+2588) or in ASCII.
void drawdots(const uint8_t *lum) {
  static const char *const blocks[4] = {" ", "\xe2\x96\x80", "\xe2\x96\x84", "\xe2\x96\x88"};
  static const char *const ascii[4] = {" ", "'", ".", ":"};
  const inking k = inkrange(lum);
  if (scr.colour) puts_(INKCOLOURS);
  for (int r = 0; r < scr.shown; r++) {
    int at = -1;
    for (int x = 0; x < FRONT_W && x < scr.cols; x++) {
      uint16_t code = uint16_t(inked(k, lum, x, 2 * r) | inked(k, lum, x, 2 * r + 1) << 1);
      if (scr.valid && scr.cell[r][x] == code) continue;
      scr.cell[r][x] = code;
      if (at != x) putf("\x1b[%d;%dH", r + 1, x + 1);
      puts_(scr.utf8 ? blocks[code] : ascii[code]);
      at = x + 1;
    }
  }
  puts_("\x1b[0m");
  scr.valid = 1;
}

void drawpanel(const uint8_t *lum) {
  if (scr.braille)
    drawbraille(lum);
  else if (scr.colour && scr.utf8)
    drawgreys(lum);
  else
    drawdots(lum);
}

// The device's panel and, while it is open, the inspector: beside the
// panel where there is room, else in its place.
void drawview(const frontloop *c) {
  const insparea a = inspterm_area(scr.cols, scr.braille ? FRONT_W / 2 : FRONT_W, scr.shown);
  if (!scr.valid) inspterm_forget();  // the screen was cleared
  if (!c->inspect || a.beside) drawpanel(c->lum);
  if (!c->inspect) return;
  scr.valid = 1;
  scr.inspsheets = inspterm_sheets(a);
  if (scr.inspsheet >= scr.inspsheets) scr.inspsheet = scr.inspsheets - 1;
  static char text[1 << 18];
  size_t n = 0;
  inspterm_draw(&c->insp, a, scr.inspsheet, scr.utf8, scr.colour, text, sizeof text, &n);
  for (size_t i = 0; i < n; i += 4096) put(text + i, n - i < 4096 ? n - i : 4096);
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
  if (columns_lay(help, scr.cols, space, laid, sizeof laid) == 0) {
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
  const int top = scr.shown + 1;
  if (scr.band) {
    int crow, ccol;
    tp_band(c, scr.rows - top + 1, scr.cols, text, sizeof text, &crow, &ccol);
    if (strcmp(text, scr.below) != 0) {
      snprintf(scr.below, sizeof scr.below, "%s", text);
      putf("\x1b[%d;1H\x1b[0m\x1b[J", top);
      putlines(text, top, scr.rows, false);
    }
    if (crow >= 0) putf("\x1b[%d;%dH\x1b[?25h", top + crow, ccol + 1);
    return;
  }
  loop_status(c, status, sizeof status);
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
    if (scr.band) {
      tp_text(buf, n);
      continue;
    }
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
      if (uint8_t(ch) < ' ' || ch == 0x7F || (uint8_t(ch) >= 0x80 && !scr.utf8)) ch = '?';
      scr.partial[len] = ch;
      scr.partial[len + 1] = 0;
    }
  }
}

// The help turns its pages with H (or F10) before it closes: true when the
// key turned one; a key that closes it starts the next help at page one.
bool helppage(frontloop *c, const char *name) {
  bool h = strcmp(name, "H") == 0 || strcmp(name, "F10") == 0;
  if (h && c->help && scr.helppage + 1 < scr.helppages) {
    scr.helppage++;
    scr.helppages = 0;  // drawn again
    return true;
  }
  if (h) scr.helppage = 0;
  return false;
}

// F3 turns the inspector's sheets before it closes: true when the key
// turned one; a key that closes it starts the next opening at sheet one.
bool inspsheet(frontloop *c, const char *name) {
  if (strcmp(name, "F3") != 0) return false;
  if (c->inspect && scr.inspsheet + 1 < scr.inspsheets) {
    scr.inspsheet++;
    return true;
  }
  scr.inspsheet = 0;
  return false;
}

// The view's own keys: the help's and the inspector's pages.
bool taken(frontloop *c, const char *name) { return helppage(c, name) || inspsheet(c, name); }

// Whether the text of a locale's name says UTF-8 ("C.UTF-8", "en_GB.utf8").
bool utf8name(const char *name) {
  return name && (strcasestr(name, "UTF-8") || strcasestr(name, "UTF8"));
}

// Whether the locale the environment names has UTF-8 characters. A locale
// that is not installed here is judged by its name, as the terminal that
// set it speaks it all the same. pixdev's own locale stays "C".
bool utf8locale() {
  static const char *const vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  const char *name = nullptr;
  for (const char *var : vars)
    if (const char *v = getenv(var); v && *v) {
      name = v;
      break;
    }
  if (!setlocale(LC_CTYPE, "")) return utf8name(name);
  bool utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  setlocale(LC_CTYPE, "C");
  return utf8;
}

// TERM=dumb, or no TERM: a terminal that takes no escape codes.
bool dumbterm() {
  const char *t = getenv("TERM");
  return !t || !*t || strcmp(t, "dumb") == 0;
}

}  // namespace

int front_terminal(frontview *view) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || dumbterm()) return FRONT_NODISPLAY;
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
  const char *nocolour = getenv("NO_COLOR");
  scr.colour = !(nocolour && *nocolour);
  scr.utf8 = utf8locale();
  termkeys_reset(taken);
  termkeys_prompt(view->prompt ? tp_key : nullptr);
  scr.band = view->prompt != nullptr;
  if (scr.band) tp_open(view->prompt, scr.utf8);
  puts_("\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J");
  puts_(KBD_PUSH);
  measure();
  static frontloop c;
  loop_init(&c, view);
  // Messages go to standard error only when it leads elsewhere than into
  // the picture.
  c.quiet = isatty(STDERR_FILENO) || scr.band;
  c.shotscale = 8;
  if (!scr.utf8)
    loop_say(&c, "the locale is not UTF-8: the panel in ASCII (LANG=C.UTF-8 draws it finer)");
  uint64_t next = loop_now();
  int helpshown = 0, inspshown = 0;
  while (!c.quit && !stop) {
    uint64_t now = loop_now();
    int wait = now < next ? int(next - now) : 0;
    if (termkeys_pending() && wait > TERMKEYS_ESC_MS) wait = TERMKEYS_ESC_MS;
    struct pollfd pfd {
      STDIN_FILENO, POLLIN, 0
    };
    int p = poll(&pfd, 1, wait);
    if (p > 0 && (pfd.revents & (POLLHUP | POLLERR)) && !(pfd.revents & POLLIN)) break;
    if ((p > 0 || termkeys_pending()) && termkeys_read(&c) != 0) break;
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
      tp_rekbd();
    }
    if (resized) {
      resized = 0;
      puts_("\x1b[0m\x1b[2J");
      measure();
      helpshown = 0;
    }
    now = loop_now();
    if (now < next) continue;
    termkeys_expire(&c, 0);
    loop_frame(&c);
    takeconsole(view);
    if (scr.band && tp_frame(&c)) puts_(tp_active() ? KBD_TEXT : KBD_KEYS);
    if (scr.band) puts_("\x1b[?25l");  // hidden while drawing, shown at the prompt
    if (c.help != helpshown || (c.help && !scr.helppages)) {
      if (c.help) drawhelp(&c);
      if (!c.help && helpshown) puts_("\x1b[0m\x1b[2J");
      helpshown = c.help;
    }
    if (c.inspect != inspshown) {  // the panel opened or closed: all drawn anew
      puts_("\x1b[0m\x1b[2J");
      scr.valid = 0;
      scr.below[0] = 0;
      inspshown = c.inspect;
    }
    if (!c.help) {
      drawview(&c);
      drawbelow(&c);
    }
    flush();
    next += FRAME_MS;
    if (next <= now) next = now + FRAME_MS;
  }
  termkeys_expire(&c, 1);
  loop_done(&c);
  flush();
  restore();
  releasesignals();
  if (scr.band) tp_close();
  termkeys_prompt(nullptr);
  return FRONT_QUIT;
}
