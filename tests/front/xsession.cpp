// xsession.cpp: a private X server and the tools the window tests use.
#include "xsession.h"

#include <X11/Xlib.h>
#include <png.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

int xpid = -1;
std::string display;

bool onpath(const char *prog) {
  std::string cmd = std::string("command -v ") + prog + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

std::string run(const std::string &cmd) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace

void x_sleepms(int ms) {
  struct timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

std::string x_missing() {
  for (const char *p : {"Xvfb", "xdotool", "xwd"})
    if (!onpath(p)) return std::string(p) + " is not installed";
  return "";
}

std::string x_start() {
  if (xpid > 0) return display;
  int fds[2];
  if (pipe(fds) != 0) return "";
  int pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", "-noreset", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return "";
  }
  std::string num;
  struct pollfd pfd{fds[0], POLLIN, 0};
  while (poll(&pfd, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    num += c;
  }
  close(fds[0]);
  if (num.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return "";
  }
  xpid = pid;
  display = ":" + num;
  return display;
}

void x_stop() {
  if (xpid > 0) {
    kill(xpid, SIGTERM);
    waitpid(xpid, nullptr, 0);
  }
  xpid = -1;
}

int x_spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &out, const std::string &err) {
  int pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    for (const std::string &e : env) {
      size_t eq = e.find('=');
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char *> av;
    for (const std::string &a : argv) av.push_back(const_cast<char *>(a.c_str()));
    av.push_back(nullptr);
    execv(av[0], av.data());
    _exit(127);
  }
  return pid;
}

int x_wait(int pid, int ms) {
  for (int t = 0;; t += 20) {
    int st;
    int r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (r < 0 || t >= ms) return -1;
    x_sleepms(20);
  }
}

void x_kill(int pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (x_wait(pid, 3000) < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

std::string xdo(const std::string &args) {
  return run("DISPLAY=" + display + " xdotool " + args + " 2>&1");
}

std::string x_window(const std::string &name, int ms) {
  std::string id;
  eventually(ms, [&] {
    id = run("DISPLAY=" + display + " xdotool search --name '" + name + "' 2>/dev/null | head -n 1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return !id.empty();
  });
  return id;
}

bool x_close(const std::string &window) {
  Display *d = XOpenDisplay(display.c_str());
  if (!d) return false;
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = Window(strtoul(window.c_str(), nullptr, 10));
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  Status ok = XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
  XCloseDisplay(d);
  return ok != 0;
}

xpicture x_grab(const std::string &window) {
  xpicture pic;
  std::string path = "/tmp/pixfront-grab-" + std::to_string(getpid()) + ".xwd";
  std::string cmd = "DISPLAY=" + display + " xwd -silent -id " + window + " -out " + path;
  if (system(cmd.c_str()) != 0) return pic;
  std::string b = slurp(path);
  unlink(path.c_str());
  if (b.size() < 100) return pic;
  auto be = [&](size_t i) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(b.data()) + 4 * i;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  // The XWD header: 25 big-endian words.
  uint32_t hsize = be(0), w = be(4), h = be(5), order = be(7), bpp = be(11), bpl = be(12);
  uint32_t rmask = be(14), gmask = be(15), bmask = be(16), ncolors = be(19);
  if (bpp != 32 || rmask != 0xFF0000 || gmask != 0xFF00 || bmask != 0xFF) return pic;
  size_t off = hsize + size_t(ncolors) * 12;
  if (b.size() < off + size_t(bpl) * h) return pic;
  pic.w = int(w);
  pic.h = int(h);
  pic.px.resize(size_t(w) * h);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      const uint8_t *p = reinterpret_cast<const uint8_t *>(b.data()) + off + y * bpl + 4 * x;
      uint32_t v = order == 0 ? (uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0])
                              : (uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
      pic.px[y * w + x] = v & 0xFFFFFF;
    }
  return pic;
}

bool png_read(const std::string &path, int *w, int *h, int *channels, std::vector<uint8_t> *px) {
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  bool colour = (img.format & PNG_FORMAT_FLAG_COLOR) != 0;
  img.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  px->resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px->data(), 0, nullptr)) return false;
  *w = int(img.width);
  *h = int(img.height);
  *channels = colour ? 3 : 1;
  return true;
}

std::string slurp(const std::string &path) {
  std::string s;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}
