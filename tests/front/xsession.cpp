// xsession.cpp: a private X server and the tools the window tests use.
#include "tests/front/xsession.h"

#include <X11/Xlib.h>
#include <png.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/front/frontkit.h"

namespace {

// The one server shared by the functions below: startx sets both variables, and the spawn,
// xdotool, close and grab functions read display, so x_begin must first have returned "". xpid is
// -1 while no server runs; x_stop resets it, so a later x_begin starts a new one.
int xpid = -1;
std::string display;

bool onpath(const std::string &prog) {
  return runprog({"sh", "-c", "command -v " + prog}).status == 0;
}

// Starts Xvfb, which writes its display number to the pipe once it takes
// connections; the display name, "" on failure.
std::string startx() {
  static tempdir logdir;  // the server's own output, kept for the process
  std::string log = logdir.path + "/Xvfb.log";
  int fds[2];
  if (pipe(fds) != 0) return "";
  int pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int in = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // pipe() sets no close-on-exec flag, so this descriptor keeps its number in Xvfb.
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", "-noreset", static_cast<char *>(nullptr));
    _exit(127);
  }
  // With the parent's write end open, the read below would never see end of file if Xvfb died, and
  // poll would wait out its timeout.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return "";
  }
  std::string num;
  struct pollfd pfd {
    fds[0], POLLIN, 0
  };
  // The 10 s limit applies to each byte, not the whole number. "99\n" gives num "99" and display
  // ":99".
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

}  // namespace

std::string x_begin(const std::vector<std::string> &tools) {
  for (const std::string &t : tools)
    if (!onpath(t)) return t + " is not installed";
  if (xpid < 0 && startx().empty()) return "Xvfb does not start here";
  return "";
}

void x_stop() {
  if (xpid > 0) {
    kill(xpid, SIGTERM);
    waitpid(xpid, nullptr, 0);
  }
  xpid = -1;
}

// Returns the child's pid, or -1 when fork fails. argv[0] must be a path, as execv does not search
// PATH; a failed exec shows up later as exit status 127.
int x_spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &out, const std::string &err) {
  int pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    for (const std::string &e : env) {
      // Split at the first '=' only: "ASAN_OPTIONS=detect_leaks=0" sets ASAN_OPTIONS to
      // "detect_leaks=0".
      size_t eq = e.find('=');
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (!out.empty()) dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    if (!err.empty()) dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    std::vector<char *> av;
    for (const std::string &a : argv) av.push_back(const_cast<char *>(a.c_str()));
    av.push_back(nullptr);
    execv(av[0], av.data());
    _exit(127);
  }
  return pid;
}

// Polls every 20 ms. Death by SIGTERM (15) gives 143; -1 means time ran out or pid is no waitable
// child. Any other result has reaped the child, so the caller must forget the pid.
int x_wait(int pid, int ms) {
  for (int t = 0;; t += 20) {
    int st;
    int r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (r < 0 || t >= ms) return -1;
    sleepms(20);
  }
}

void x_kill(int pid) {
  // kill() with 0 or -1 would signal a whole group of processes, this one's included.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (x_wait(pid, 3000) < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// args passes through the shell unquoted, and error text comes back mixed with the output.
std::string xdo(const std::string &args) {
  return shell("DISPLAY=" + display + " xdotool " + args + " 2>&1");
}

std::string x_window(const std::string &name, int ms) {
  std::string id;
  eventually(ms, [&] {
    // Keeping only all-digit lines drops xdotool's error messages; the first match wins.
    id = shell("DISPLAY=" + display + " xdotool search --name '" + name +
               "' 2>&1 | grep -E '^[0-9]+$' | head -n 1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return !id.empty();
  });
  return id;
}

std::string x_title(const std::string &window) {
  std::string t = xdo("getwindowname " + window);
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

// Asks the program to close, as a window manager would; true means only that the request was sent,
// so callers wait for the exit themselves.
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

// Any failure returns the picture still empty, w not above 0, so callers can simply retry.
xpicture x_grab(const std::string &window) {
  xpicture pic;
  // xwd writes the picture to its standard output.
  runresult r = runprog({"xwd", "-silent", "-id", window}, {"DISPLAY=" + display});
  if (r.status != 0) return pic;
  const std::string &b = r.out;
  if (b.size() < 100) return pic;
  auto be = [&](size_t i) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(b.data()) + 4 * i;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  // The XWD header: 25 big-endian words.
  uint32_t hsize = be(0), w = be(4), h = be(5), order = be(7), bpp = be(11), bpl = be(12);
  uint32_t rmask = be(14), gmask = be(15), bmask = be(16), ncolors = be(19);
  if (bpp != 32 || rmask != 0xFF0000 || gmask != 0xFF00 || bmask != 0xFF) return pic;
  // The pixels follow the header, hsize bytes long, and a colour map of 12 bytes an entry.
  size_t off = hsize + size_t(ncolors) * 12;
  if (b.size() < off + size_t(bpl) * h) return pic;
  pic.w = int(w);
  pic.h = int(h);
  pic.px.resize(size_t(w) * h);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      // Rows are bpl bytes apart, which may be more than 4 * w.
      const uint8_t *p = reinterpret_cast<const uint8_t *>(b.data()) + off + y * bpl + 4 * x;
      // Order 0 is least significant byte first: bytes C8 EC E4 00 give 0xE4ECC8.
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
  // The size depends on img.format, so the format must be chosen first.
  px->resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px->data(), 0, nullptr)) return false;
  *w = int(img.width);
  *h = int(img.height);
  *channels = colour ? 3 : 1;
  return true;
}
