// loop.cpp: the front-end logic shared by the window and the terminal view.
#include "front/loop.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <unistd.h>

#include "device/fileout.h"
#include "front/lcd.h"
#include "device/png.h"

namespace {

constexpr int REC_SCALE = 4;  // recordings are kept at four host pixels a dot

// "DIR/pixdev-YYYYMMDD-HHMMSS" + tag + ".png", taking -2, -3 ... when a file
// of that name is there already.
int freshname(char *out, size_t n, const char *dir, const char *tag) {
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  for (int k = 1; k < 1000; k++) {
    char num[8] = "";
    if (k > 1) snprintf(num, sizeof num, "-%d", k);
    int w = snprintf(out, n, "%s/pixdev-%s%s%s.png", dir, stamp, num, tag);
    if (w < 0 || size_t(w) >= n) return -1;
    if (access(out, F_OK) != 0) return 0;
  }
  return -1;
}

// The panel at native size in grey (the exact luminance, as pixdev's
// --snap writes it), and enlarged in the window's LCD colours.
int writeshot(const char *native, const char *big, const uint8_t *lum, int scale) {
  if (png_write(native, lum, FRONT_W, FRONT_H, PNG_GREY) != 0) return -1;
  const size_t w = size_t(FRONT_W) * size_t(scale), h = size_t(FRONT_H) * size_t(scale);
  uint8_t *grey = static_cast<uint8_t *>(malloc(w * h));
  uint8_t *rgb = static_cast<uint8_t *>(malloc(w * h * 3));
  int rc = -2;
  if (grey && rgb) {
    lcd_expand(lum, scale, grey);
    for (size_t i = 0; i < w * h; i++) {
      uint32_t col = lcd_colour(grey[i]);
      rgb[3 * i] = uint8_t(col >> 16);
      rgb[3 * i + 1] = uint8_t(col >> 8);
      rgb[3 * i + 2] = uint8_t(col);
    }
    rc = png_write(big, rgb, int(w), int(h), PNG_RGB) == 0 ? 0 : -2;
  }
  free(grey);
  free(rgb);
  return rc;
}

void screenshot(frontcore *c) {
  char dir[512], native[600], big[600], tag[16];
  if (core_picdir(dir, sizeof dir) != 0) {
    core_say(c, "no screenshot: %s", dir);
    return;
  }
  snprintf(tag, sizeof tag, "-x%d", c->shotscale);
  if (freshname(native, sizeof native, dir, "") != 0 || freshname(big, sizeof big, dir, tag) != 0) {
    core_say(c, "no screenshot: no free name in %s", dir);
    return;
  }
  int rc = writeshot(native, big, c->lum, c->shotscale);
  if (rc == -1)
    core_say(c, "no screenshot: %s cannot be written", native);
  else if (rc == -2)
    core_say(c, "screenshot %s (the enlarged copy cannot be written)", native);
  else
    core_say(c, "screenshot %s and %s", native, big);
}

void record(frontcore *c) {
  char err[700];
  if (c->recording) {
    c->recording = 0;
    if (apng_stop(&c->rec, c->sample, err, sizeof err) != 0)
      core_say(c, "recording lost: %s", err);
    else
      core_say(c, "recording %s (%u frames)", c->rec.path, c->rec.frames);
    return;
  }
  char dir[512], path[600];
  if (core_picdir(dir, sizeof dir) != 0) {
    core_say(c, "no recording: %s", dir);
    return;
  }
  if (freshname(path, sizeof path, dir, "-rec") != 0 ||
      apng_start(&c->rec, path, REC_SCALE, c->view->panelhz, err, sizeof err) != 0) {
    core_say(c, "no recording: %s", err);
    return;
  }
  c->recording = 1;
  apng_frame(&c->rec, c->lum, c->sample, err, sizeof err);
  core_say(c, "recording to %s (F9 stops)", path);
}

void setspeed(frontcore *c) {
  double base = c->view->basespeed > 0 ? c->view->basespeed : 1.0;
  if (c->view->speed) c->view->speed(c->view->ctx, c->fast ? base * FAST_FACTOR : base);
}

int isdown(const frontcore *c, const char *host) {
  for (int i = 0; i < c->ndown; i++)
    if (strcasecmp(c->down[i], host) == 0) return i;
  return -1;
}

void devicekey(frontcore *c, const char *host, uint8_t row, uint8_t col, int down) {
  int i = isdown(c, host);
  if (down) {
    if (i >= 0 || c->ndown == KEYMAP_MAX) return;  // a repeat
    snprintf(c->down[c->ndown++], KEYNAME_LEN, "%s", host);
    if (c->held[row][col]++ == 0) c->view->key(c->view->ctx, row, col, 1);
  } else {
    if (i < 0) return;  // went down before we looked, or not for the device
    memmove(c->down[i], c->down[i + 1], size_t(c->ndown - i - 1) * KEYNAME_LEN);
    c->ndown--;
    if (c->held[row][col] && --c->held[row][col] == 0) c->view->key(c->view->ctx, row, col, 0);
  }
}

int is(const char *host, const char *name) { return strcasecmp(host, name) == 0; }

}  // namespace

uint64_t core_now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

void core_init(frontcore *c, frontview *view) {
  memset(c, 0, sizeof *c);
  c->view = view;
  c->shotscale = 8;
  keys_default(&c->map);
  char path[512];
  static char err[8192];
  if (keys_path(path, sizeof path) == 0 && keys_load(&c->map, path, err, sizeof err) != 0)
    fputs(err, stderr);
  core_frame(c);
}

void core_key(frontcore *c, const char *host, int down) {
  uint8_t row, col;
  if (!keys_reserved(host) && keys_find(&c->map, host, &row, &col)) {
    devicekey(c, host, row, col, down);
    return;
  }
  if (is(host, "Tab")) {
    if (c->fast != down) {
      c->fast = down;
      setspeed(c);
    }
    return;
  }
  if (!down) return;
  if (is(host, "H") || is(host, "F10")) {
    c->help = !c->help;
  } else if (is(host, "F12")) {
    screenshot(c);
  } else if (is(host, "F9")) {
    record(c);
  } else if (is(host, "P")) {
    if (c->st.run == RUN_EXITED) return;
    c->paused = !c->paused;
    if (c->view->pause) c->view->pause(c->view->ctx, c->paused);
  } else if (c->st.run == RUN_EXITED && is(host, "R")) {
    if (c->view->relaunch) c->view->relaunch(c->view->ctx);
    c->paused = 0;
  } else if (c->st.run == RUN_EXITED && is(host, "Q")) {
    c->quit = 1;
  }
}

void core_releaseall(frontcore *c) {
  for (int r = 0; r < 16; r++)
    for (int k = 0; k < 8; k++)
      if (c->held[r][k]) {
        c->held[r][k] = 0;
        c->view->key(c->view->ctx, uint8_t(r), uint8_t(k), 0);
      }
  c->ndown = 0;
  if (c->fast) {
    c->fast = 0;
    setspeed(c);
  }
}

void core_frame(frontcore *c) {
  if (c->view->poll) c->view->poll(c->view->ctx, &c->st);
  if (!c->st.program) c->st.program = "";
  uint32_t s = c->view->panel(c->view->ctx, c->lum);
  if (c->recording && s != c->sample) {
    char err[700];
    if (apng_frame(&c->rec, c->lum, s, err, sizeof err) != 0) {
      apng_abort(&c->rec);
      c->recording = 0;
      core_say(c, "recording lost: %s", err);
    }
  }
  c->sample = s;
  if (c->msg[0] && core_now() >= c->msguntil) c->msg[0] = 0;
}

void core_done(frontcore *c) {
  if (c->recording) record(c);
  core_releaseall(c);
  if (c->paused && c->view->pause) c->view->pause(c->view->ctx, 0);
  c->paused = 0;
}

void core_say(frontcore *c, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(c->msg, sizeof c->msg, fmt, ap);
  va_end(ap);
  c->msguntil = core_now() + MSG_MS;
  if (!c->quiet) {
    printf("pixdev: %s\n", c->msg);
    fflush(stdout);
  }
}

void core_title(const frontcore *c, char *out, size_t n) {
  const char *prog = c->st.program[0] ? c->st.program : "device";
  int w;
  if (c->st.run == RUN_EXITED)
    w = snprintf(out, n, "pixdev: %s ended, status %d", prog, c->st.status);
  else
    w = snprintf(out, n, "pixdev: %s %s", prog,
                 (c->paused || c->st.run == RUN_PAUSED) ? "paused" : "running");
  if (w < 0 || size_t(w) >= n) return;
  size_t u = size_t(w);
  if (c->fast && c->st.run != RUN_EXITED) {
    w = snprintf(out + u, n - u, " (fast)");
    if (w < 0 || size_t(w) >= n - u) return;
    u += size_t(w);
  }
  if (c->recording) snprintf(out + u, n - u, " [recording]");
}

void core_help(const frontcore *c, char *out, size_t n) {
  static char keys[4096];
  keys_help(&c->map, keys, sizeof keys);
  snprintf(out, n,
           "DEVICE KEYS\n%s"
           "FRONT END\n"
           "  H, F10   this help\n"
           "  F12      screenshot\n"
           "  F9       start/stop recording\n"
           "  P        pause\n"
           "  Tab      fast while held\n"
           "  R, Q     launcher again, quit (at the end)\n",
           keys);
}

void core_overlay(const frontcore *c, int withhelp, char *out, size_t n) {
  size_t u = 0;
  out[0] = 0;
  auto add = [&](const char *s) {
    int w = snprintf(out + u, n - u, "%s", s);
    if (w > 0) u += size_t(w) < n - u ? size_t(w) : n - u - 1;
  };
  if (withhelp && c->help) {
    static char help[8192];
    core_help(c, help, sizeof help);
    add(help);
  } else if (c->st.run == RUN_EXITED) {
    char line[200];
    snprintf(line, sizeof line, "%s ended, status %d\n\nR: launcher again\nQ: quit\n",
             c->st.program[0] ? c->st.program : "program", c->st.status);
    add(line);
  }
  if (c->msg[0]) {
    if (u) add("\n");
    add(c->msg);
    add("\n");
  }
}

int core_picdir(char *out, size_t n) {
  const char *dir = getenv("XDG_PICTURES_DIR");
  int w;
  if (dir && dir[0] == '/') {
    w = snprintf(out, n, "%s", dir);
  } else {
    const char *home = getenv("HOME");
    if (!home || !home[0]) {
      snprintf(out, n, "neither XDG_PICTURES_DIR nor HOME is set");
      return -1;
    }
    w = snprintf(out, n, "%s/Pictures", home);
  }
  if (w < 0 || size_t(w) >= n) {
    snprintf(out, n, "pictures folder name too long");
    return -1;
  }
  size_t len = strlen(out);
  while (len > 1 && out[len - 1] == '/') out[--len] = 0;
  if (fileout_mkdirs(out) != 0) {
    char why[600];
    snprintf(why, sizeof why, "%s: %s", out, strerror(errno));
    snprintf(out, n, "%s", why);
    return -1;
  }
  return 0;
}
