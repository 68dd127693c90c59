// term.cpp: the device in a terminal.
//
// The panel is drawn with upper-half blocks, two dots a character cell (the
// top dot as the foreground colour, the bottom one as the background), in
// the grey shades of the 256-colour palette; a terminal narrower than 128
// columns or shorter than 32 rows gets the panel at half size, four dots
// averaged into one. Under it: the status line, the last lines the device
// programs printed, the help or the end-of-program text.
//
// Terminals send no key-up events, so a key counts as held for HOLD_MS after
// it arrives, or for REPEAT_MS after each auto-repeat of it. The terminal's
// settings are put back on every way out: quit, end of input, a terminating
// signal, or a crash.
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

constexpr int HOLD_MS = 400;    // a key press without repeats
constexpr int REPEAT_MS = 150;  // after each repeat of a held key
constexpr int FRAME_MS = 1000 / 60;
constexpr int ESC_MS = 30;      // a lone ESC: the Escape key, not a sequence
constexpr int CONSOLE_LINES = 4;

struct termios saved;
volatile sig_atomic_t rawon = 0;
volatile sig_atomic_t stop = 0, resized = 0, resumed = 0;

const char LEAVE[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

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
  int half;                  // 1: the panel at half size
  uint8_t cell[32][128][2];  // colours drawn in each cell (top, bottom)
  int valid;                 // cell[] matches the terminal
  char lines[CONSOLE_LINES][130];
  char partial[130];
  char below[8192];          // the text under the panel last drawn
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
  scr.half = scr.cols < FRONT_W || scr.rows < FRONT_H / 2 + 2;
  scr.valid = 0;
  scr.below[0] = 0;
}

void drawpanel(const uint8_t *lum) {
  const int w = scr.half ? FRONT_W / 2 : FRONT_W;
  const int h = scr.half ? FRONT_H / 4 : FRONT_H / 2;
  auto dot = [&](int x, int y) -> int {
    if (!scr.half) return grey(lum[y * FRONT_W + x]);
    int s = lum[2 * y * FRONT_W + 2 * x] + lum[2 * y * FRONT_W + 2 * x + 1] +
            lum[(2 * y + 1) * FRONT_W + 2 * x] + lum[(2 * y + 1) * FRONT_W + 2 * x + 1];
    return grey(uint8_t(s / 4));
  };
  int lastfg = -1, lastbg = -1;
  for (int r = 0; r < h && r < scr.rows; r++) {
    int at = -1;  // column where the cursor stands, -1 unknown
    for (int x = 0; x < w && x < scr.cols; x++) {
      int fg = dot(x, 2 * r), bg = dot(x, 2 * r + 1);
      if (scr.valid && scr.cell[r][x][0] == fg && scr.cell[r][x][1] == bg) continue;
      scr.cell[r][x][0] = uint8_t(fg);
      scr.cell[r][x][1] = uint8_t(bg);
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

// The help takes the panel's place while it is on.
void drawhelp(const frontcore *c) {
  static char help[8192];
  core_help(c, help, sizeof help);
  puts_("\x1b[0m");
  int last = scr.half ? FRONT_H / 4 : FRONT_H / 2;
  for (int row = putlines(help, 1, last, true); row <= last; row++) putf("\x1b[%d;1H\x1b[2K", row);
  scr.valid = 0;  // the panel is drawn whole again when the help goes
}

void drawbelow(const frontcore *c) {
  static char text[8192], title[256], over[8192];
  core_title(c, title, sizeof title);
  core_overlay(c, 0, over, sizeof over);
  size_t u = 0;
  auto add = [&](const char *s) {
    int w = snprintf(text + u, sizeof text - u, "%s", s);
    if (w > 0) u += size_t(w) < sizeof text - u ? size_t(w) : sizeof text - u - 1;
  };
  add(title);
  add("   (H: help)\n");
  for (int i = 0; i < CONSOLE_LINES; i++) {
    add(scr.lines[i]);
    add("\n");
  }
  add(scr.partial);
  add("\n");
  add(over);
  if (strcmp(text, scr.below) == 0) return;
  snprintf(scr.below, sizeof scr.below, "%s", text);
  int top = (scr.half ? FRONT_H / 4 : FRONT_H / 2) + 1;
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

struct heldkey {
  char name[KEYNAME_LEN];
  uint64_t until;
};
heldkey held[32];
int nheld;

void press(frontcore *c, const char *name) {
  uint64_t now = core_now();
  for (int i = 0; i < nheld; i++) {
    if (strcmp(held[i].name, name) == 0) {
      held[i].until = now + REPEAT_MS;
      return;
    }
  }
  core_key(c, name, 1);
  // Keys that act once (help, screenshot...) need no release; holding them
  // still keeps their repeats from acting again.
  if (nheld == 32) return;
  snprintf(held[nheld].name, KEYNAME_LEN, "%s", name);
  held[nheld++].until = now + HOLD_MS;
}

void expire(frontcore *c, int all) {
  uint64_t now = core_now();
  for (int i = 0; i < nheld;) {
    if (all || now >= held[i].until) {
      core_key(c, held[i].name, 0);
      held[i] = held[--nheld];
    } else {
      i++;
    }
  }
}

// Decodes the bytes of one read into key names; returns how many bytes it
// used (an incomplete escape sequence at the end is left for later).
size_t decode(frontcore *c, const uint8_t *b, size_t n, int final) {
  size_t i = 0;
  while (i < n) {
    uint8_t ch = b[i];
    if (ch == 0x1B) {
      if (i + 1 >= n) {
        if (!final) return i;
        press(c, "Escape");
        i++;
        continue;
      }
      if (b[i + 1] != '[' && b[i + 1] != 'O') {
        press(c, "Escape");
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
      char params[16] = {0};
      size_t pn = j - (i + 2);
      if (pn < sizeof params) memcpy(params, b + i + 2, pn);
      const char *name = nullptr;
      switch (b[j]) {
        case 'A': name = "Up"; break;
        case 'B': name = "Down"; break;
        case 'C': name = "Right"; break;
        case 'D': name = "Left"; break;
        case 'H': name = "Home"; break;
        case 'F': name = "End"; break;
        case 'P': name = "F1"; break;
        case 'Q': name = "F2"; break;
        case 'R': name = "F3"; break;
        case 'S': name = "F4"; break;
        case 'M': name = "Keypad Enter"; break;
        case 'Z': name = "Tab"; break;  // shift-Tab
        case '~': {
          static const struct { int code; const char *name; } tilde[] = {
              {2, "Insert"}, {3, "Delete"}, {5, "PageUp"}, {6, "PageDown"},
              {11, "F1"},    {12, "F2"},    {13, "F3"},    {14, "F4"},
              {15, "F5"},    {17, "F6"},    {18, "F7"},    {19, "F8"},
              {20, "F9"},    {21, "F10"},   {23, "F11"},   {24, "F12"}};
          int code = atoi(params);
          for (const auto &t : tilde)
            if (t.code == code) name = t.name;
          break;
        }
        default: break;
      }
      if (name) press(c, name);
      i = j + 1;
      continue;
    }
    char one[2] = {0, 0};
    if (ch == 0x03) {
      c->quit = 1;  // Ctrl-C: the terminal sends it as a byte in raw mode
    } else if (ch == '\r' || ch == '\n') {
      press(c, "Return");
    } else if (ch == 0x7F || ch == 0x08) {
      press(c, "Backspace");
    } else if (ch == '\t') {
      press(c, "Tab");
    } else if (ch == ' ') {
      press(c, "Space");
    } else if (ch > ' ' && ch < 0x7F) {
      one[0] = (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : char(ch);
      press(c, one);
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
int readkeys(frontcore *c) {
  for (;;) {
    ssize_t r = read(STDIN_FILENO, in.b + in.n, sizeof in.b - in.n);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 && in.n == 0) return 0;
    if (r < 0) return errno == EAGAIN ? 0 : -1;
    if (r == 0) break;
    if (in.n == 0) in.since = core_now();
    in.n += size_t(r);
    if (in.n < sizeof in.b) break;
  }
  int final = core_now() >= in.since + ESC_MS || in.n == sizeof in.b;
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
  in.n = 0;
  puts_("\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J");
  measure();
  static frontcore c;
  core_init(&c, view);
  c.quiet = 1;
  c.shotscale = 8;
  uint64_t next = core_now();
  int helpshown = 0;
  while (!c.quit && !stop) {
    uint64_t now = core_now();
    int wait = now < next ? int(next - now) : 0;
    if (in.n && wait > ESC_MS) wait = ESC_MS;
    struct pollfd pfd{STDIN_FILENO, POLLIN, 0};
    int p = poll(&pfd, 1, wait);
    if (p > 0 && (pfd.revents & (POLLHUP | POLLERR)) && !(pfd.revents & POLLIN)) break;
    if ((p > 0 || in.n) && readkeys(&c) != 0) break;
    if (resumed) {
      resumed = 0;
      goraw();
      puts_("\x1b[?1049h\x1b[?25l\x1b[2J");
      measure();
      helpshown = 0;
    }
    if (resized) {
      resized = 0;
      puts_("\x1b[0m\x1b[2J");
      measure();
      helpshown = 0;
    }
    now = core_now();
    if (now < next) continue;
    expire(&c, 0);
    core_frame(&c);
    takeconsole(view);
    if (c.help != helpshown) {
      helpshown = c.help;
      if (c.help) drawhelp(&c);
    }
    if (!c.help) drawpanel(c.lum);
    drawbelow(&c);
    flush();
    next += FRAME_MS;
    if (next <= now) next = now + FRAME_MS;
  }
  expire(&c, 1);
  core_done(&c);
  flush();
  restore();
  releasesignals();
  return FRONT_QUIT;
}
