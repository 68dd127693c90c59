// xsession.h: a private X server for the window tests and the window
// benchmark: programs started under it, xdotool, window lookup and
// pictures, PNG files read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Makes sure the private X server runs, starting Xvfb on a free display
// the first time: "" when it runs, else why not (one of tools is not
// installed, or Xvfb does not start). Stopped by x_stop.
std::string x_begin(const std::vector<std::string> &tools = {"Xvfb", "xdotool", "xwd"});
void x_stop();

// Starts argv[0] (a path) with argv, extra environment entries (NAME=VALUE),
// standard input /dev/null, standard output and error to the files out and
// err (an empty name leaves that stream as this process's), DISPLAY set to
// the private server. Returns the pid.
int x_spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &out, const std::string &err);
// Waits up to ms for pid to end; its exit status, or -1 if it is still running.
int x_wait(int pid, int ms);
// Ends pid: SIGTERM, then SIGKILL after 3 s.
void x_kill(int pid);

// Runs an xdotool command line against the private server; its output.
std::string xdo(const std::string &args);

// Asks a window to close as a window manager does (WM_DELETE_WINDOW).
bool x_close(const std::string &window);

// The first window whose name contains name, waiting up to ms; "" if none.
std::string x_window(const std::string &name, int ms);
// A window's name as it is now.
std::string x_title(const std::string &window);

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
