// window_cpu: host CPU of the whole pixdev process tree with the game in
// play at speed 1 in the window, on a private X server.
//
//   window_cpu [SECONDS]   (default 30)
//
// pixdev runs the launcher with a key script (install, start the game with
// level 20, crosshair held right and up); after 14 s, once play is under
// way, the CPU time of pixdev and its program is read from /proc over
// SECONDS of wall time. Printed, not asserted; skipped without Xvfb.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double wallnow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void sleeps(double s) {
  timespec t = {time_t(s), long((s - double(time_t(s))) * 1e9)};
  nanosleep(&t, nullptr);
}

// utime + stime of pid in clock ticks, 0 when it is gone.
long cputicks(pid_t pid) {
  char path[64], buf[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  FILE *f = fopen(path, "r");
  if (!f) return 0;
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  const char *p = strrchr(buf, ')');  // the name may hold spaces
  long ut = 0, st = 0;
  if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &ut, &st) != 2)
    return 0;
  return ut + st;
}

// pixdev and the device program under it (a single child at a time).
long treeticks(pid_t pid) {
  char path[96];
  snprintf(path, sizeof path, "/proc/%d/task/%d/children", int(pid), int(pid));
  long t = cputicks(pid);
  if (FILE *f = fopen(path, "r")) {
    int kid;
    while (fscanf(f, "%d", &kid) == 1) t += cputicks(kid);
    fclose(f);
  }
  return t;
}

// Starts Xvfb on a free display; its pid, the display name in out.
pid_t startx(std::string *out) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string num;
  pollfd pfd{fds[0], POLLIN, 0};
  char c;
  while (poll(&pfd, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') num += c;
  close(fds[0]);
  if (num.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  *out = ":" + num;
  return pid;
}

}  // namespace

int main(int argc, char **argv) {
  double seconds = argc > 1 ? atof(argv[1]) : 30;
  if (!(seconds > 0)) {
    fprintf(stderr, "usage: window_cpu [SECONDS]\n");
    return 2;
  }
  if (system("command -v Xvfb >/dev/null 2>&1") != 0) {
    printf("window_cpu: skipped: Xvfb is not installed\n");
    return 0;
  }
  std::string display;
  pid_t x = startx(&display);
  if (x < 0) {
    printf("window_cpu: skipped: Xvfb does not start here\n");
    return 0;
  }
  char dir[] = "/tmp/pixcpuXXXXXX";
  if (!mkdtemp(dir)) return 2;
  std::string img = std::string(dir) + "/device.img", keys = std::string(dir) + "/keys";
  FILE *k = fopen(keys.c_str(), "w");
  if (!k) return 2;
  fputs("0 down 1\n300 up 1\n8000 down validate\n8100 up validate\n9000 down right\n9000 down up\n", k);
  fclose(k);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("HOME", dir, 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    std::string bin = std::string(PIX_BIN) + "/pixdev";
    execl(bin.c_str(), "pixdev", "run", "--image", img.c_str(), "--keys", keys.c_str(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  sleeps(14);
  long t0 = treeticks(pid);
  double w0 = wallnow();
  sleeps(seconds);
  long t1 = treeticks(pid);
  double w1 = wallnow();
  int ws = 0;
  bool alive = waitpid(pid, &ws, WNOHANG) == 0;
  kill(pid, SIGTERM);
  waitpid(pid, &ws, 0);
  kill(x, SIGTERM);
  waitpid(x, nullptr, 0);
  std::string rm = std::string("rm -rf ") + dir;
  if (system(rm.c_str()) != 0) fprintf(stderr, "window_cpu: cannot remove %s\n", dir);
  if (!alive) {
    fprintf(stderr, "window_cpu: pixdev ended before the measurement did\n");
    return 1;
  }
  double cpu = double(t1 - t0) / double(sysconf(_SC_CLK_TCK));
  printf("window: pixdev process tree, game in play at speed 1: host CPU %.1f%% of one core "
         "over %.1f s (goal < 25%%)\n",
         100 * cpu / (w1 - w0), w1 - w0);
  return 0;
}
