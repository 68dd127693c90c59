// fakedev: a stand-in device for testing the front ends on their own.
//
//   fakedev window|terminal LOGFILE
//
// The panel is light (luminance 220) with one 8 x 8 block for each key
// matrix position, block (row, col) at x = 8 row, y = 8 (col - 1), dark (20)
// while the front end holds that key; the bottom 16 rows are a ramp,
// luminance 2 x. The "program" FAKE ends with status 3 when the quit key
// (10, 1) goes down; a relaunch starts "launcher". The panel samples 64 times
// a second of device time. Every call from the front end is logged, one line
// each: "key ROW COL DOWN", "pause ON", "step", "speed FACTOR", "relaunch";
// a key's release is followed by "held ROW COL MS", the device milliseconds
// it was down. The exit status is the front end's result.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "front/front.h"

namespace {

struct fake {
  FILE *log;
  uint8_t keys[16][8];
  double downat[16][8];  // device ms when each key went down
  int exited, paused;
  const char *program;
  double speed, devms;  // device milliseconds so far
  std::chrono::steady_clock::time_point last;
  int consoleonce;
};

void advance(fake *f) {
  auto now = std::chrono::steady_clock::now();
  double ms = std::chrono::duration<double, std::milli>(now - f->last).count();
  f->last = now;
  if (!f->paused && !f->exited) f->devms += ms * f->speed;
}

uint32_t panel(void *ctx, uint8_t lum[FRONT_W * FRONT_H]) {
  fake *f = static_cast<fake *>(ctx);
  advance(f);
  for (int y = 0; y < FRONT_H; y++)
    for (int x = 0; x < FRONT_W; x++) {
      uint8_t v = 220;
      int row = x / 8, col = y / 8 + 1;
      if (y >= 48)
        v = uint8_t(2 * x);
      else if (f->keys[row][col])
        v = 20;
      lum[y * FRONT_W + x] = v;
    }
  return uint32_t(f->devms * 64 / 1000);
}

void key(void *ctx, uint8_t row, uint8_t col, int down) {
  fake *f = static_cast<fake *>(ctx);
  advance(f);
  fprintf(f->log, "key %u %u %d\n", row, col, down);
  if (row < 16 && col < 8) {
    if (!down && f->keys[row][col])
      fprintf(f->log, "held %u %u %.0f\n", row, col, f->devms - f->downat[row][col]);
    if (down) f->downat[row][col] = f->devms;
    f->keys[row][col] = uint8_t(down);
  }
  if (row == 10 && col == 1 && down) f->exited = 1;
}

void poll(void *ctx, frontstatus *st) {
  fake *f = static_cast<fake *>(ctx);
  st->program = f->program;
  st->run = f->exited ? FRONT_EXITED : f->paused ? FRONT_PAUSED : FRONT_RUNNING;
  st->status = f->exited ? 3 : 0;
}

void pause(void *ctx, int on) {
  fake *f = static_cast<fake *>(ctx);
  advance(f);
  f->paused = on;
  fprintf(f->log, "pause %d\n", on);
}

// One tick of device time while paused.
void step(void *ctx) {
  fake *f = static_cast<fake *>(ctx);
  advance(f);
  if (f->paused) f->devms += 1000.0 / 64;
  fprintf(f->log, "step\n");
}

void speed(void *ctx, double factor) {
  fake *f = static_cast<fake *>(ctx);
  advance(f);
  f->speed = factor;
  fprintf(f->log, "speed %g\n", factor);
}

void relaunch(void *ctx) {
  fake *f = static_cast<fake *>(ctx);
  f->exited = 0;
  f->program = "launcher";
  memset(f->keys, 0, sizeof f->keys);
  fprintf(f->log, "relaunch\n");
}

// Once: a line and a prompt on standard output, then a line on standard error.
size_t console(void *ctx, char *buf, size_t n, int *stream) {
  fake *f = static_cast<fake *>(ctx);
  if (f->consoleonce == 2) return 0;
  *stream = ++f->consoleonce;
  const char *text = *stream == 1 ? "fake console line one\nfake prompt->" : "\nfake error line\n";
  return size_t(snprintf(buf, n, "%s", text));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 || (strcmp(argv[1], "window") != 0 && strcmp(argv[1], "terminal") != 0)) {
    fprintf(stderr, "usage: fakedev window|terminal LOGFILE\n");
    return 2;
  }
  static fake f;
  f.log = fopen(argv[2], "w");
  if (!f.log) {
    perror(argv[2]);
    return 2;
  }
  setvbuf(f.log, nullptr, _IOLBF, 0);
  f.program = "FAKE";
  f.speed = 1;
  f.last = std::chrono::steady_clock::now();
  frontview v{};
  v.ctx = &f;
  v.panel = panel;
  v.panelhz = 64;
  v.key = key;
  v.poll = poll;
  v.pause = pause;
  v.step = step;
  v.speed = speed;
  v.basespeed = 1;
  v.relaunch = relaunch;
  v.console = console;
  int rc = strcmp(argv[1], "window") == 0 ? front_window(&v) : front_terminal(&v);
  fprintf(f.log, "end %d\n", rc);
  fclose(f.log);
  return rc;
}
