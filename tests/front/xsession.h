// xsession.h: helpers for tests that drive a real window: a private X
// server, programs started under it, xdotool, window pictures, PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Why an X test cannot run here ("" when it can): a missing Xvfb, xdotool
// or xwd, or an X server that does not start.
std::string x_missing();

// Starts Xvfb on a free display; "" on failure. Stopped by x_stop.
std::string x_start();
void x_stop();

// Starts argv with extra environment entries (NAME=VALUE), stdout and stderr
// to the given files, DISPLAY set to the private server. Returns the pid.
int x_spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &out, const std::string &err);
// Waits up to ms for pid to end; its exit status, or -1 if it is still running.
int x_wait(int pid, int ms);
void x_kill(int pid);

// Runs an xdotool command line against the private server; its output.
std::string xdo(const std::string &args);

// Asks a window to close as a window manager does (WM_DELETE_WINDOW).
bool x_close(const std::string &window);

// The first window whose name contains name, waiting up to ms; "" if none.
std::string x_window(const std::string &name, int ms);

// A picture of a window, 0xRRGGBB pixels.
struct xpicture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};
// Takes the picture with xwd and decodes it; empty (w == 0) on failure.
xpicture x_grab(const std::string &window);

// Decodes a PNG with libpng into 8-bit grey (w x h) or RGB; false on failure.
bool png_read(const std::string &path, int *w, int *h, int *channels, std::vector<uint8_t> *px);

// Reads a whole file; "" when missing.
std::string slurp(const std::string &path);

void x_sleepms(int ms);

// Polls cond every 50 ms for up to ms; its last result.
template <typename F>
bool eventually(int ms, F cond) {
  for (int t = 0; t < ms; t += 50) {
    if (cond()) return true;
    x_sleepms(50);
  }
  return cond();
}
