// termkeys.cpp: the terminal view's keys, from the bytes the terminal sends.
//
// Where the terminal speaks the progressive keyboard protocol (it
// answers the query CSI ? u), the view asks it for press, repeat and release
// events and holds device keys exactly as long as the player does. Elsewhere
// a key press is held for TAP_MS, which is shorter than any keyboard's
// auto-repeat delay, and again while its auto-repeats keep coming; the
// front end's own keys act once a press, an auto-repeat stream being told
// from a second press by its rhythm.
#include "front/termkeys.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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

termkeys_taken taken;  // the view's own use of a one-shot key
termkeys_text text;    // a prompt's use of every key

// A key that acts once: the view's, else pressed and let go on the device.
void oneshot(frontloop *c, const char *name) {
  if (taken && taken(c, name)) return;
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
      if ((mods & 4) && code == 'c' && text && ev != KEY_RELEASE && text(c, nullptr, 0x03)) return;
      if ((mods & 4) && (code == 'c' || code == 'q')) {
        if (ev != KEY_RELEASE) c->quit = 1;
        return;
      }
      if ((mods & 4) && code == 'r') {
        if (ev == KEY_PRESS || ev == KEY_TAP) loop_restart(c);
        return;
      }
      name = codename(code, one);
      break;
    }
    case '~': {
      static const struct {
        int code;
        const char *name;
      } tilde[] = {{1, "Home"},     {2, "Insert"}, {3, "Delete"}, {4, "End"},  {5, "PageUp"},
                   {6, "PageDown"}, {7, "Home"},   {8, "End"},    {11, "F1"},  {12, "F2"},
                   {13, "F3"},      {14, "F4"},    {15, "F5"},    {17, "F6"},  {18, "F7"},
                   {19, "F8"},      {20, "F9"},    {21, "F10"},   {23, "F11"}, {24, "F12"}};
      long code = csiparam(params, 0, 0, 0);
      for (const auto &t : tilde)
        if (t.code == code) name = t.name;
      break;
    }
    default:
      break;
  }
  if (name && text && ev != KEY_RELEASE && text(c, name, 0)) return;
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
        if (!text || !text(c, "Escape", 0)) keyin(c, "Escape", KEY_TAP);
        i++;
        continue;
      }
      if (b[i + 1] != '[' && b[i + 1] != 'O') {
        if (!text || !text(c, "Escape", 0)) keyin(c, "Escape", KEY_TAP);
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
    if (text && text(c, nullptr, ch)) {
      // the prompt's
    } else if (ch == 0x03 || ch == 0x11) {
      c->quit = 1;  // Ctrl-C, Ctrl-Q: the terminal sends them as bytes in raw mode
    } else if (ch == 0x12) {
      loop_restart(c);  // Ctrl+R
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
  int final = loop_now() >= in.since + TERMKEYS_ESC_MS || in.n == sizeof in.b;
  size_t used = decode(c, in.b, in.n, final);
  memmove(in.b, in.b + used, in.n - used);
  in.n -= used;
  return 0;
}

}  // namespace

void termkeys_reset(termkeys_taken hook) {
  nheld = 0;
  nshots = 0;
  kbdproto = 0;
  in.n = 0;
  taken = hook;
}

void termkeys_prompt(termkeys_text hook) { text = hook; }

bool termkeys_pending() { return in.n != 0; }

int termkeys_read(frontloop *c) { return readkeys(c); }

void termkeys_expire(frontloop *c, int all) { expire(c, all); }
