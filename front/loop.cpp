// loop.cpp: the front-end logic shared by the window and the terminal view.
#include "front/loop.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <unistd.h>

#include "front/pictures.h"

namespace {

// Holds the front end's state in one frontloop and turns host keys into device keys, commands and
// calls on the frontview. loop_init comes first: it clears the struct, sets the view and key map
// and takes a first frame. After that loop_key changes flags such as paused, fast and recording,
// while loop_frame fetches status and panel, feeds the recordings, refreshes an open inspector and
// drops an expired message. loop_title, loop_status and loop_help turn the state into text without
// changing it. loop_done ends recordings, releases keys and lifts a pause.
void vsay(frontloop *c, int screen, int print, const char *fmt, va_list ap) {
  // Formatted once into a buffer of its own, since a va_list can be walked only once and both
  // outputs may want the text.
  char text[sizeof c->msg];
  vsnprintf(text, sizeof text, fmt, ap);
  if (screen) {
    snprintf(c->msg, sizeof c->msg, "%s", text);
    // A new message replaces the one showing and starts its time afresh; loop_frame clears it.
    c->msguntil = loop_now() + MSG_MS;
  }
  if (print && !c->quiet) {
    fprintf(stderr, "pixdev: %s\n", text);
    fflush(stderr);
  }
}

// A message on the screen only, and one on standard error only.
void tell(frontloop *c, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void tell(frontloop *c, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsay(c, 1, 0, fmt, ap);
  va_end(ap);
}
void shout(frontloop *c, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void shout(frontloop *c, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsay(c, 0, 1, fmt, ap);
  va_end(ap);
}

// Shows what a picture command had to say.
void note(frontloop *c, const picnote &n) {
  // Passed through "%s" so that a percent sign in the text is not read as a format.
  if (n.screen[0]) tell(c, "%s", n.screen);
  if (n.log[0]) shout(c, "%s", n.log);
}

// F9 and F8: a recording on or off.
void record(frontloop *c, recorder *r, int *on, reckind kind) {
  picnote n;
  // This toggles, so a caller that means to stop must check the flag first, as loop_done does.
  if (*on) {
    pic_recstop(r, c->sample, &n);
    *on = 0;
  } else {
    *on = pic_recstart(r, kind, c->lum, c->sample, c->view->panelhz, &n);
  }
  note(c, n);
}

void setspeed(frontloop *c) {
  if (c->view->speed) c->view->speed(c->view->ctx, loop_speed(c));
}

// The index in the list of held host keys, or -1; 0 is a valid find. Case is ignored, so a key
// pressed as "a" and released as "A" still matches.
int isdown(const frontloop *c, const char *host) {
  for (int i = 0; i < c->ndown; i++)
    if (strcasecmp(c->down[i], host) == 0) return i;
  return -1;
}

// Several host keys may map to one device key, so held counts them: with two down the count goes
// 1, 2 and only the first press is sent; on release it goes 1, 0 and only the last is sent.
void devicekey(frontloop *c, const char *host, uint8_t row, uint8_t col, int down) {
  int i = isdown(c, host);
  if (down) {
    // A press that finds the list full is dropped too; its release then finds no entry, so the
    // counts stay balanced.
    if (i >= 0 || c->ndown == KEYMAP_MAX) return;  // a repeat
    snprintf(c->down[c->ndown++], KEYNAME_LEN, "%s", host);
    if (c->held[row][col]++ == 0) c->view->key(c->view->ctx, row, col, 1);
  } else {
    if (i < 0) return;  // went down before we looked, or not for the device
    // Closes the gap in the list: with three names and i = 0, two move down.
    memmove(c->down[i], c->down[i + 1], size_t(c->ndown - i - 1) * KEYNAME_LEN);
    c->ndown--;
    if (c->held[row][col] && --c->held[row][col] == 0) c->view->key(c->view->ctx, row, col, 0);
  }
}

int is(const char *host, const char *name) { return strcasecmp(host, name) == 0; }

}  // namespace

uint64_t loop_now() {
  struct timespec ts;
  // The monotonic clock keeps message times right when the system's date is changed; only
  // differences between two readings mean anything.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

double loop_speed(const frontloop *c) {
  double base = c->view->basespeed > 0 ? c->view->basespeed : 1.0;
  return c->fast ? base * FAST_FACTOR : base;
}

// Steps are in samples, times in microseconds. At 64 Hz a sample lasts 15625; a 16667 refresh is
// then 1 sample a frame, so drawstep is 2 and lookstep 1 with everysample, else 2. At 256 Hz the
// frame is 4 samples and both steps are 4.
looppace loop_pace(double samplehz, double refreshus, int everysample) {
  looppace p;
  p.sampleus = 1e6 / (samplehz > 0 ? samplehz : 64);
  long frame = lround(refreshus / p.sampleus);  // samples a display frame
  p.drawstep = frame > 2 ? int(frame) : 2;
  p.lookstep = !everysample ? p.drawstep : frame > 1 ? int(frame) : 1;
  p.lookus = p.lookstep * p.sampleus;
  // When samples come too slowly, looks are capped at LOOK_MAX_US and no longer follow the sample
  // count; loop_redraw then answers yes at each look.
  p.locked = p.lookus <= LOOK_MAX_US;
  if (!p.locked) p.lookus = LOOK_MAX_US;
  return p;
}

int loop_redraw(const looppace &p, uint32_t samples) {
  // Draws at the last look before drawstep would be passed: with drawstep 2 and lookstep 1, 1
  // sample gives 2 > 2, no, and 2 samples give 3 > 2, yes.
  return !p.locked || samples == 0 || samples + uint32_t(p.lookstep) > uint32_t(p.drawstep);
}

void loop_init(frontloop *c, frontview *view) {
  // Must come before the other settings, as it wipes the whole struct.
  memset(c, 0, sizeof *c);
  c->view = view;
  c->shotscale = 8;
  keys_default(&c->map);
  char path[512];
  static char err[8192];
  // A file that fails to load is reported but does not stop the start.
  if (keys_path(path, sizeof path) == 0 && keys_load(&c->map, path, err, sizeof err) != 0)
    fputs(err, stderr);
  // Fills the panel, sample and status, and turns a null program name into "", which loop_title
  // reads without a test.
  loop_frame(c);
}

void loop_key(frontloop *c, const char *host, int down) {
  uint8_t row, col;
  // The device map comes before the commands: a host key that is mapped and not reserved goes to
  // the device, and never acts as a command below.
  if (!keys_reserved(host) && keys_find(&c->map, host, &row, &col)) {
    if (down && c->st.run == FRONT_EXITED) c->endhidden = 1;
    devicekey(c, host, row, col, down);
    return;
  }
  if (is(host, "Tab")) {
    // Repeats of a held Tab change nothing, so the speed callback runs only on a real change.
    if (c->fast != down) {
      c->fast = down;
      setspeed(c);
    }
    return;
  }
  // The commands below act on the press; their releases end here.
  if (!down) return;
  // R and Q answer the end notice, so they leave it up, as reserved keys do.
  if (c->st.run == FRONT_EXITED && !is(host, "R") && !is(host, "Q") && !keys_reserved(host))
    c->endhidden = 1;
  if (is(host, "H") || is(host, "F10")) {
    c->help = !c->help;
  } else if (is(host, "F3")) {
    loop_inspect(c, !c->inspect);
  } else if (is(host, "F12")) {
    picnote n;
    pic_screenshot(c->lum, c->shotscale, &n);
    note(c, n);
  } else if (is(host, "F8")) {
    record(c, &c->gif, &c->gifing, REC_GIF);
  } else if (is(host, "F9")) {
    record(c, &c->rec, &c->recording, REC_APNG);
  } else if (is(host, "P")) {
    if (c->st.run == FRONT_EXITED) return;
    c->paused = !c->paused;
    // The count of ticks starts anew with each pause and each resume.
    c->steps = 0;
    if (c->view->pause) c->view->pause(c->view->ctx, c->paused);
  } else if (is(host, "N")) {
    // A tick is taken only while paused; steps feeds the count in loop_status.
    if (!c->paused || c->st.run == FRONT_EXITED || !c->view->step) return;
    c->view->step(c->view->ctx);
    c->steps++;
  } else if (c->st.run == FRONT_EXITED && is(host, "R")) {
    loop_restart(c);
  } else if (c->st.run == FRONT_EXITED && is(host, "Q")) {
    c->quit = 1;
  }
}

void loop_inspect(frontloop *c, int open) {
  // Refusing here keeps a rule: c->inspect is set only when the view has an inspect callback, so
  // loop_frame calls it without a test.
  if (open && !c->view->inspect) {
    tell(c, "no inspector in this run");
    return;
  }
  c->inspect = open;
  // Fills the record at once, so the panel has content before the next loop_frame.
  if (open) c->view->inspect(c->view->ctx, &c->insp);
}

void loop_restart(frontloop *c) {
  if (!c->view->relaunch) return;
  c->view->relaunch(c->view->ctx);
  c->paused = 0;
  c->steps = 0;
  c->endhidden = 0;
}

// Goes by the counts rather than the names, so a device key held by two host keys gets a single
// release.
void loop_releaseall(frontloop *c) {
  for (int r = 0; r < 16; r++)
    for (int k = 0; k < 8; k++)
      if (c->held[r][k]) {
        c->held[r][k] = 0;
        c->view->key(c->view->ctx, uint8_t(r), uint8_t(k), 0);
      }
  // With the list empty, host releases that arrive later are ignored by devicekey.
  c->ndown = 0;
  if (c->fast) {
    c->fast = 0;
    setspeed(c);
  }
}

void loop_frame(frontloop *c) {
  if (c->view->poll) c->view->poll(c->view->ctx, &c->st);
  if (c->st.quit) c->quit = 1;
  if (!c->st.program) c->st.program = "";
  uint32_t s = c->view->panel(c->view->ctx, c->lum);
  picnote n;
  // A recording gets the panel only when the sample number has moved since the last frame, so
  // looking twice at one sample adds nothing. c->sample is therefore updated after both recordings
  // have compared it.
  if (c->recording && s != c->sample) {
    // The result becomes the flag, so a recording that returns 0 here is off from the next frame.
    c->recording = pic_recframe(&c->rec, c->lum, s, &n);
    note(c, n);
  }
  if (c->gifing && s != c->sample) {
    c->gifing = pic_recframe(&c->gif, c->lum, s, &n);
    note(c, n);
  }
  c->sample = s;
  if (c->inspect) c->view->inspect(c->view->ctx, &c->insp);
  if (c->msg[0] && loop_now() >= c->msguntil) c->msg[0] = 0;
}

void loop_done(frontloop *c) {
  // Tested first because record would otherwise start a recording.
  if (c->recording) record(c, &c->rec, &c->recording, REC_APNG);
  if (c->gifing) record(c, &c->gif, &c->gifing, REC_GIF);
  loop_releaseall(c);
  // The device is not left paused once the front end is done with it.
  if (c->paused && c->view->pause) c->view->pause(c->view->ctx, 0);
  c->paused = 0;
}

// True for keys whose release matters, which are Tab and the device keys. The mapping test is the
// one in loop_key, and the two must agree.
int loop_holds(const frontloop *c, const char *host) {
  uint8_t row, col;
  if (is(host, "Tab")) return 1;
  return !keys_reserved(host) && keys_find(&c->map, host, &row, &col);
}

void loop_say(frontloop *c, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsay(c, 1, 1, fmt, ap);
  va_end(ap);
}

void loop_title(const frontloop *c, char *out, size_t n) {
  const char *prog = c->st.program[0] ? c->st.program : "device";
  int w;
  // The end comes before note and pause, and also leaves out the speed and view notes below; the
  // recording mark can still follow.
  if (c->st.run == FRONT_EXITED)
    w = snprintf(out, n, "pixdev: %s ended, status %d", prog, c->st.status);
  else if (c->st.note)
    w = snprintf(out, n, "pixdev: %s %s", prog, c->st.note);
  else
    w = snprintf(out, n, "pixdev: %s %s", prog,
                 (c->paused || c->st.run == FRONT_PAUSED) ? "paused" : "running");
  // snprintf returns the length it wanted, so w >= n means the title is already cut and n - u
  // would wrap round.
  if (w < 0 || size_t(w) >= n) return;
  size_t u = size_t(w);
  if (c->fast && c->st.run != FRONT_EXITED) {
    w = snprintf(out + u, n - u, " (fast)");
    if (w < 0 || size_t(w) >= n - u) return;
    u += size_t(w);
  }
  if (c->view->note && c->view->note[0] && c->st.run != FRONT_EXITED) {
    w = snprintf(out + u, n - u, " (%s)", c->view->note);
    if (w < 0 || size_t(w) >= n - u) return;
    u += size_t(w);
  }
  if (c->recording || c->gifing) snprintf(out + u, n - u, " [recording]");
}

namespace {

constexpr int HELP_WIDTH = 40;  // two columns of help fit a window at twice the font
constexpr int HOSTS_AT = 19;    // where keys_help's lists of host keys begin

// Copies the device keys' help, lines longer than HELP_WIDTH broken after a
// comma of their list of host keys and carried on, indented, below.
void wrapkeys(const char *in, char *out, size_t n) {
  size_t u = 0;
  auto put = [&](const char *s, size_t len) {
    // A piece that does not fit with its closing zero is dropped whole.
    if (u + len + 1 > n) return;
    memcpy(out + u, s, len);
    u += len;
    out[u] = 0;
  };
  out[0] = 0;
  for (const char *p = in; *p;) {
    const char *e = strchr(p, '\n');
    size_t len = e ? size_t(e - p) : strlen(p);
    size_t indent = 0;
    // A 50-character line with ", " at 30 and 38 is cut after the second comma, 39 characters; the
    // space is skipped, and the 10 left plus an indent of 19 fit in 40.
    while (len + indent > size_t(HELP_WIDTH)) {
      // The last ", " that keeps the piece within the width.
      size_t cut = 0;
      // The first pass starts at column 19, so a comma before the host keys is no place to break;
      // a carried-on piece holds only host keys and is searched from 0.
      for (size_t k = size_t(HOSTS_AT) > indent ? size_t(HOSTS_AT) - indent : 0; k + 1 < len; k++)
        if (p[k] == ',' && p[k + 1] == ' ' && k + 1 + indent <= size_t(HELP_WIDTH)) cut = k + 1;
      // With no comma in reach the line stays too long, which also keeps this loop from running
      // for ever.
      if (!cut) break;
      put(p, cut);
      put("\n", 1);
      p += cut + 1;
      len -= cut + 1;
      indent = HOSTS_AT;
      put("                                        ", indent);
    }
    put(p, len);
    put("\n", 1);
    // Steps over the newline if there is one; a last line without it ends at the zero.
    p += len + (e != nullptr);
  }
}

}  // namespace

void loop_help(const frontloop *c, char *out, size_t n) {
  static char list[4096], keys[8192];
  // Built anew at each call from the current map; the static buffers keep 12 KB off the stack.
  keys_help(&c->map, list, sizeof list);
  wrapkeys(list, keys, sizeof keys);
  snprintf(out, n,
           "DEVICE KEYS\n%s"
           "\n"
           "FRONT END\n"
           "  H, F10   this help\n"
           "  F3       inspector\n"
           "  P        pause, resume\n"
           "  N        one tick, paused\n"
           "  Tab      fast while held\n"
           "  F12      screenshot\n"
           "  F9, F8   record APNG, GIF\n"
           "  F11, Alt+Enter  full screen\n"
           "  R, Q     ended: again, quit\n"
           "  Ctrl+R   run again now\n"
           "  Ctrl+Q   quit now\n",
           keys);
}

void loop_status(const frontloop *c, char *out, size_t n) {
  size_t u = 0;
  out[0] = 0;
  auto add = [&](const char *s) {
    int w = snprintf(out + u, n - u, "%s", s);
    // u stops at n - 1, so n - u never reaches 0: with n = 10 a 15-character text leaves u = 9,
    // and later ones have room only for the closing zero.
    if (w > 0) u += size_t(w) < n - u ? size_t(w) : n - u - 1;
  };
  char line[200];
  // Once a key has hidden the end notice, neither it nor the pause text appears; a message still
  // can.
  if (c->st.run == FRONT_EXITED && !c->endhidden) {
    snprintf(line, sizeof line,
             "%s ended, status %d\nR: run again   Q: quit\n(other keys hide this)\n",
             c->st.program[0] ? c->st.program : "program", c->st.status);
    add(line);
  } else if (c->paused && c->st.run != FRONT_EXITED) {
    if (c->steps)
      snprintf(line, sizeof line, "paused, %d tick%s on\nP: resume   N: one tick\n", c->steps,
               c->steps == 1 ? "" : "s");
    else
      snprintf(line, sizeof line, "paused\nP: resume   N: one tick\n");
    add(line);
  }
  if (c->st.note && c->st.run != FRONT_EXITED) {
    add(c->st.note);
    add("\n");
  }
  // Comes last, below any notice; with nothing to say at all, out stays empty.
  if (c->msg[0]) {
    add(c->msg);
    add("\n");
  }
}
