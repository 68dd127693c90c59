// termprompt.cpp: the terminal view's command prompt below the panel.
//
// The band under the panel is redrawn whole when its text changes: the
// status line, then the transcript's last lines, then the prompt's line.
// The transcript holds the prompt's text, what the device programs wrote
// and pixdev's standard error, which is a pipe into it while the band is
// up (else pixdev's own lines would land in the picture). Text from
// outside is made harmless here: control bytes, escapes among them, show
// as '?'.
#include "front/termprompt.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "front/termkeys.h"
#include "hostio/fileout.h"

namespace {

constexpr int LINES = 500;     // transcript lines kept
constexpr int LINE_MAX = 256;  // bytes a line (a longer one goes on in the next)
constexpr int EDIT_MAX = 400;  // bytes of the line being edited
constexpr int HISTORY = 64;    // lines entered that Up brings back
constexpr int ROWS_MAX = 256;  // transcript rows drawn at most

// Where text comes from: an open line of one is ended before the other's.
enum { SRC_PROGRAMS, SRC_PROMPT };

const frontprompt *P;
int utf8;

struct transcript {
  char line[LINES][LINE_MAX];
  int first, count;        // the ring: oldest line and how many
  char partial[LINE_MAX];  // the line not yet ended
  int plen;
  int from;    // whose the line not yet ended is (SRC_*)
  int scroll;  // rows scrolled back from the newest (PageUp)
  int room;    // transcript rows in the band as last laid out
};
transcript T;

struct editor {
  char text[EDIT_MAX];
  int len, at;  // bytes, and the cursor's byte
  char hist[HISTORY][EDIT_MAX];
  int nhist;             // lines in hist, oldest first
  int browse;            // the history line shown (nhist: the one being typed)
  char typed[EDIT_MAX];  // the line being typed while browsing
};
editor E;

int active;  // the prompt has the keys
bool rekbd;  // the keyboard mode is to be set again
int errpipe = -1, savederr = -1;

// ---- the transcript -----------------------------------------------------------

void endline() {
  int slot = (T.first + T.count) % LINES;
  if (T.count == LINES)
    T.first = (T.first + 1) % LINES;
  else
    T.count++;
  memcpy(T.line[slot], T.partial, size_t(T.plen));
  T.line[slot][T.plen] = 0;
  T.plen = 0;
}

void addbyte(char ch) {
  if (T.plen == LINE_MAX - 1) endline();
  T.partial[T.plen++] = ch;
}

void addtext(int from, const char *s, size_t n) {
  if (T.plen && T.from != from) endline();
  T.from = from;
  for (size_t i = 0; i < n; i++) {
    uint8_t ch = uint8_t(s[i]);
    if (ch == '\n') {
      endline();
    } else if (ch == '\t') {
      do addbyte(' ');
      while (T.plen % 8 != 0);
    } else if (ch == '\r') {
      // the programs' line ends may be CR LF
    } else if (ch < ' ' || ch == 0x7F || (ch >= 0x80 && !utf8)) {
      addbyte('?');
    } else {
      addbyte(char(ch));
    }
  }
}

void addline(const char *s) {
  if (T.plen) endline();  // a program's open line stays its own
  addtext(SRC_PROMPT, s, strlen(s));
  endline();
}

// The prompt's text and pixdev's standard error, into the transcript.
void pull() {
  char buf[4096];
  size_t n;
  while (P && P->output && (n = P->output(P->ctx, buf, sizeof buf)) > 0)
    addtext(SRC_PROMPT, buf, n);
  ssize_t r;
  while (errpipe >= 0 && (r = read(errpipe, buf, sizeof buf)) > 0)
    addtext(SRC_PROGRAMS, buf, size_t(r));
}

// pixdev's standard error into a pipe of the band's; its end non-blocking,
// so that a band not read for a while costs lines, never a hang.
void takeerr() {
  int p[2];
  fflush(stderr);
  if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return;
  savederr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (savederr < 0 || dup2(p[1], STDERR_FILENO) < 0) {
    close(p[0]);
    close(p[1]);
    if (savederr >= 0) close(savederr);
    savederr = -1;
    return;
  }
  close(p[1]);
  errpipe = p[0];
}

void giveerr() {
  if (savederr < 0) return;
  fflush(stderr);
  pull();
  dup2(savederr, STDERR_FILENO);
  close(savederr);
  close(errpipe);
  savederr = errpipe = -1;
}

// The prompt gains or loses the keys: no device key stays down for the
// device while it has them, and the terminal's keyboard mode follows.
void setactive(frontloop *c, int now) {
  if (now == active) return;
  if (now) {
    termkeys_expire(c, 1);
    loop_releaseall(c);
  }
  active = now;
  rekbd = true;
}

// ---- the line editor ----------------------------------------------------------

void setline(const char *s) {
  E.len = int(strnlen(s, EDIT_MAX - 1));
  memcpy(E.text, s, size_t(E.len));
  E.text[E.len] = 0;
  E.at = E.len;
}

void insert(char ch) {
  if (E.len == EDIT_MAX - 1) return;
  memmove(E.text + E.at + 1, E.text + E.at, size_t(E.len - E.at));
  E.text[E.at++] = ch;
  E.text[++E.len] = 0;
}

// Deletes the bytes from a to b.
void cut(int a, int b) {
  memmove(E.text + a, E.text + b, size_t(E.len - b));
  E.len -= b - a;
  E.text[E.len] = 0;
  E.at = a;
}

// Up (back, -1) and Down (+1) through the lines entered.
void browse(int by) {
  int to = E.browse + by;
  if (to < 0 || to > E.nhist) return;
  if (E.browse == E.nhist) memcpy(E.typed, E.text, sizeof E.typed);
  E.browse = to;
  setline(to == E.nhist ? E.typed : E.hist[to]);
}

void remember(const char *s) {
  if (!*s || (E.nhist && strcmp(E.hist[E.nhist - 1], s) == 0)) return;
  if (E.nhist == HISTORY) memmove(E.hist[0], E.hist[1], sizeof E.hist[0] * (HISTORY - 1));
  if (E.nhist < HISTORY) E.nhist++;
  snprintf(E.hist[E.nhist - 1], EDIT_MAX, "%s", s);
}

// The line to the prompt, echoed after what came before it.
void enter(frontloop *c) {
  char line[EDIT_MAX];
  memcpy(line, E.text, sizeof line);
  pull();
  char echo[EDIT_MAX + 64];
  snprintf(echo, sizeof echo, "%s%s", P->text, line);
  addline(echo);
  remember(line);
  setline("");
  E.browse = E.nhist;
  T.scroll = 0;
  int r = P->line(P->ctx, line);
  if (r == FRONT_PROMPT_QUIT) c->quit = 1;
  if (r == FRONT_PROMPT_AGAIN) loop_restart(c);
  pull();
  // A command that runs the script hands the keys that follow to the device.
  setactive(c, P->active(P->ctx) != 0);
}

void wordback() {
  int a = E.at;
  while (a > 0 && E.text[a - 1] == ' ') a--;
  while (a > 0 && E.text[a - 1] != ' ') a--;
  cut(a, E.at);
}

// A named key while the prompt has the keys.
bool named(frontloop *c, const char *name) {
  auto is = [&](const char *k) { return strcmp(name, k) == 0; };
  if (is("Return") || is("Keypad Enter")) {
    enter(c);
  } else if (is("Backspace")) {
    if (E.at > 0) cut(E.at - 1, E.at);
  } else if (is("Delete")) {
    if (E.at < E.len) cut(E.at, E.at + 1);
  } else if (is("Left")) {
    if (E.at > 0) E.at--;
  } else if (is("Right")) {
    if (E.at < E.len) E.at++;
  } else if (is("Home")) {
    E.at = 0;
  } else if (is("End")) {
    E.at = E.len;
  } else if (is("Up")) {
    browse(-1);
  } else if (is("Down")) {
    browse(1);
  } else if (is("PageUp")) {
    T.scroll += T.room > 2 ? T.room - 1 : 1;
  } else if (is("PageDown")) {
    T.scroll -= T.room > 2 ? T.room - 1 : 1;
    if (T.scroll < 0) T.scroll = 0;
  } else if (is("Space")) {
    insert(' ');
  } else {
    // The front end's own keys (help, screenshot...) act; a device key
    // goes nowhere while the script is stopped.
    return loop_holds(c, name) || !name[0] || !name[1];
  }
  return true;
}

// A byte typed while the prompt has the keys; the control bytes of line
// editing act as the keys they stand for.
bool typed(frontloop *c, int ch) {
  static const struct {
    int ch;
    const char *key;
  } same[] = {{'\r', "Return"}, {'\n', "Return"}, {0x7F, "Backspace"}, {0x08, "Backspace"},
              {0x01, "Home"},   {0x05, "End"},    {0x02, "Left"},      {0x06, "Right"},
              {0x10, "Up"},     {0x0E, "Down"}};
  for (const auto &k : same)
    if (k.ch == ch) return named(c, k.key);
  switch (ch) {
    case 0x11:  // Ctrl+Q, Ctrl+R: the front end's
    case 0x12:
      return false;
    case 0x04:  // Ctrl-D: quit on an empty line, else the byte under the cursor
      if (E.len != 0) return named(c, "Delete");
      setline("quit");
      enter(c);
      break;
    case 0x15:
      cut(0, E.at);
      break;
    case 0x0B:
      cut(E.at, E.len);
      break;
    case 0x17:
      wordback();
      break;
    default:
      if (ch >= ' ' && ch < 0x7F) insert(char(ch));
      break;
  }
  return true;
}

// ---- the band's layout --------------------------------------------------------

struct row {
  const char *p;
  int n;
};

// The transcript's rows, newest last: up to want of them, T.scroll rows
// back from the newest. Their count.
int lastrows(int cols, int want, row *out) {
  int skip = T.scroll, got = 0;
  row tmp[ROWS_MAX];
  for (int k = T.count; k >= 0 && got < want; k--) {
    const char *s = k == T.count ? T.partial : T.line[(T.first + k) % LINES];
    int len = k == T.count ? T.plen : int(strlen(s));
    if (k == T.count && len == 0) continue;
    int rows = len == 0 ? 1 : (len + cols - 1) / cols;
    for (int r = rows - 1; r >= 0 && got < want; r--) {
      if (skip > 0) {
        skip--;
        continue;
      }
      int at = r * cols;
      tmp[got++] = {s + at, len - at < cols ? len - at : cols};
    }
  }
  if (skip > 0) T.scroll -= skip;  // scrolled past the oldest line
  for (int i = 0; i < got; i++) out[i] = tmp[got - 1 - i];
  return got;
}

struct textout {
  char *b;
  size_t n, u;
  void add(const char *s, size_t len) {
    if (u + len + 1 > n) len = n > u + 1 ? n - u - 1 : 0;
    memcpy(b + u, s, len);
    u += len;
    b[u] = 0;
  }
  void add(const char *s) { add(s, strlen(s)); }
};

}  // namespace

void tp_open(const frontprompt *p, int u8) {
  P = p;
  utf8 = u8;
  memset(&T, 0, sizeof T);
  memset(&E, 0, sizeof E);
  active = 0;
  rekbd = false;
  takeerr();
  if (P->shown) P->shown(P->ctx, 1);
}

void tp_close() {
  if (!P) return;
  pull();
  if (P->shown) P->shown(P->ctx, 0);
  giveerr();
  if (T.plen) endline();
  static char all[LINES * (LINE_MAX + 1)];
  size_t u = 0;
  for (int k = 0; k < T.count; k++) {
    const char *s = T.line[(T.first + k) % LINES];
    size_t len = strlen(s);
    memcpy(all + u, s, len);
    u += len;
    all[u++] = '\n';
  }
  fileout_all(STDOUT_FILENO, all, u);
  P = nullptr;
}

void tp_text(const char *s, size_t n) { addtext(SRC_PROGRAMS, s, n); }

bool tp_key(frontloop *c, const char *name, int ch) {
  if (!P) return false;
  if (!name && ch == 0x03) {  // Ctrl-C: the line dropped, or the script paused
    if (active) {
      char echo[EDIT_MAX + 64];
      snprintf(echo, sizeof echo, "%s%s^C", P->text, E.text);
      addline(echo);
      setline("");
      E.browse = E.nhist;
    } else if (P->interrupt) {
      P->interrupt(P->ctx);
    }
    return true;
  }
  if (!active) return false;
  return name ? named(c, name) : typed(c, ch);
}

bool tp_frame(frontloop *c) {
  if (!P) return false;
  pull();
  // The end is told in the transcript; the keys after it are the prompt's.
  if (c->st.run == FRONT_EXITED) c->endhidden = 1;
  setactive(c, P->active(P->ctx) != 0);
  bool again = rekbd;
  rekbd = false;
  return again;
}

bool tp_active() { return active != 0; }

void tp_rekbd() { rekbd = true; }

void tp_band(const frontloop *c, int rows, int cols, char *out, size_t n, int *crow, int *ccol) {
  textout o{out, n, 0};
  out[0] = 0;
  *crow = -1;
  *ccol = 0;
  if (rows <= 0 || cols <= 0 || !P) return;
  int used = 0;
  static char title[256], status[4096];
  if (rows >= 2) {
    loop_title(c, title, sizeof title);
    o.add(title);
    if (!active) o.add("   (H: help)");
    o.add("\n");
    used++;
    // The status text's lines but the note, which the title says already.
    loop_status(c, status, sizeof status);
    for (const char *s = status; *s && used < rows - 2;) {
      const char *e = strchr(s, '\n');
      size_t len = e ? size_t(e - s) : strlen(s);
      if (!c->st.note || strlen(c->st.note) != len || strncmp(s, c->st.note, len) != 0) {
        o.add(s, len);
        o.add("\n");
        used++;
      }
      s += len + (e != nullptr);
    }
  }
  int want = rows - used - 1;
  if (want > ROWS_MAX) want = ROWS_MAX;
  T.room = want > 0 ? want : 0;
  row r[ROWS_MAX];
  int got = want > 0 ? lastrows(cols, want, r) : 0;
  for (int i = got; i < want; i++) o.add("\n");  // the newest text next to the prompt
  for (int i = 0; i < got; i++) {
    o.add(r[i].p, size_t(r[i].n));
    o.add("\n");
  }
  if (!active) {
    o.add("(the script runs: keys go to the device; Ctrl-C pauses it)");
    return;
  }
  // The prompt's line, scrolled sideways so that the cursor stays on it.
  const int plen = int(strlen(P->text));
  int at = plen + E.at, from = at >= cols ? at - cols + 1 : 0;
  static char line[EDIT_MAX + 64];
  snprintf(line, sizeof line, "%s%s", P->text, E.text);
  int len = int(strlen(line)) - from;
  o.add(line + from, size_t(len < cols ? len : cols));
  *crow = rows - 1;
  *ccol = at - from;
}
