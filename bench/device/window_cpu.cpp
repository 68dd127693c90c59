// window_cpu: host CPU of the whole pixdev process tree with the game in
// play at speed 1 in the window, on a private X server.
//
//   window_cpu [--row] [--inspector] [SECONDS]   (default 30)
//
// pixdev runs the launcher with a key script (install, start the game with
// level 20, crosshair held right and up); after 14 s, once play is under
// way, the CPU time of pixdev and its program (together, and pixdev's own)
// is read from /proc over SECONDS of wall time, and then their memory: the
// sum of their resident sets, and of their proportional shares (pages two
// processes share, such as the device image, counted once). Printed, not
// asserted; skipped without Xvfb. --row prints the rows of the table
// `./pix bench` prints. --inspector opens the inspector (F3, by xdotool)
// before the measurement, for its cost while it is open.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/testsupport.h"
#include "tests/front/xsession.h"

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

// pid and its children (pixdev and the device program under it, a single
// child at a time).
std::vector<pid_t> tree(pid_t pid) {
  std::vector<pid_t> t = {pid};
  char path[96];
  snprintf(path, sizeof path, "/proc/%d/task/%d/children", int(pid), int(pid));
  if (FILE *f = fopen(path, "r")) {
    int kid;
    while (fscanf(f, "%d", &kid) == 1) t.push_back(kid);
    fclose(f);
  }
  return t;
}

long treeticks(pid_t pid) {
  long t = 0;
  for (pid_t p : tree(pid)) t += cputicks(p);
  return t;
}

// The kB of field NAME ("Rss:", "Pss:") in /proc/PID/smaps_rollup.
long rollup(pid_t pid, const char *name) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/smaps_rollup", int(pid));
  FILE *f = fopen(path, "r");
  if (!f) return 0;
  long kb = 0;
  size_t n = strlen(name);
  while (fgets(line, sizeof line, f))
    if (strncmp(line, name, n) == 0) kb = atol(line + n);
  fclose(f);
  return kb;
}

long treekb(pid_t pid, const char *name) {
  long kb = 0;
  for (pid_t p : tree(pid)) kb += rollup(p, name);
  return kb;
}

}  // namespace

int main(int argc, char **argv) {
  bool row = false, inspector = false;
  for (; argc > 1 && argv[1][0] == '-' && argv[1][1] == '-'; argc--, argv++) {
    if (strcmp(argv[1], "--row") == 0) {
      row = true;
    } else if (strcmp(argv[1], "--inspector") == 0) {
      inspector = true;
    } else {
      argc = 0;  // an unknown option: the usage
      break;
    }
  }
  double seconds = argc == 1 ? 30 : argc == 2 ? atof(argv[1]) : 0;
  if (!(seconds > 0)) {
    fprintf(stderr, "usage: window_cpu [--row] [--inspector] [SECONDS]\n");
    return 2;
  }
  const char *what = inspector ? "window, inspector open" : "window at speed 1";
  std::string why = inspector ? x_begin({"Xvfb", "xdotool"}) : x_begin({"Xvfb"});
  if (!why.empty()) {
    if (row)
      printf("%-34s skipped: %s\n", what, why.c_str());
    else
      printf("window_cpu: skipped: %s\n", why.c_str());
    return 0;
  }
  tempdir dir;
  if (dir.path.empty()) return 2;
  std::string img = dir / "device.img", keys = dir / "keys";
  if (!writefile(
          keys,
          "0 down 1\n300 up 1\n8000 down validate\n8100 up validate\n9000 down right\n9000 down up\n"))
    return 2;
  int pid = x_spawn({std::string(PIX_BIN) + "/pixdev", "run", "--image", img, "--keys", keys},
                    {"HOME=" + dir.path}, dir / "out", dir / "err");
  if (inspector) {
    std::string win = x_window("pixdev", 10000);
    if (win.empty()) {
      fprintf(stderr, "window_cpu: no window\n");
      x_kill(pid);
      x_stop();
      return 1;
    }
    xdo("windowfocus --sync " + win);
    xdo("key F3");
  }
  sleeps(14);
  long t0 = treeticks(pid), own0 = cputicks(pid);
  double w0 = wallnow();
  sleeps(seconds);
  long t1 = treeticks(pid), own1 = cputicks(pid);
  double w1 = wallnow();
  long rss = treekb(pid, "Rss:"), pss = treekb(pid, "Pss:");
  bool alive = x_wait(pid, 0) < 0;
  if (alive) x_kill(pid);
  x_stop();
  if (!alive) {
    fprintf(stderr, "window_cpu: pixdev ended before the measurement did\n");
    return 1;
  }
  double cpu = double(t1 - t0) / double(sysconf(_SC_CLK_TCK));
  double own = double(own1 - own0) / double(sysconf(_SC_CLK_TCK));
  double share = 100 * cpu / (w1 - w0), ownshare = 100 * own / (w1 - w0),
         rssmb = double(rss) / 1024, pssmb = double(pss) / 1024;
  if (row) {
    if (inspector) {  // no target of its own: its cost beside the closed figure
      printf("%-34s %9.1f%%\n", "window, inspector open, CPU", share);
      return 0;
    }
    printf("%-34s %9.1f%% %10s %7s %s\n", "window at speed 1, CPU of a core", share, "", "",
           share <= 2.0 ? "<= 2%" : "<= 2% MISSED");
    printf("%-34s %9.1f%% %9.1f%%\n", "  of which pixdev, the program", ownshare, share - ownshare);
    printf("%-34s %8.1fMB %10s %7s %s\n", "window at speed 1, resident memory", rssmb, "", "",
           rssmb <= 40 ? "<= 40 MB" : "<= 40 MB MISSED");
    printf("%-34s %8.1fMB\n", "  of which the processes' own share", pssmb);
    return 0;
  }
  printf(
      "%s: pixdev process tree, game in play at speed 1: host CPU %.1f%% of one core "
      "(pixdev %.1f%%, the program %.1f%%) over %.1f s; resident memory %.1f MB "
      "(proportional share %.1f MB)\n",
      inspector ? "window, inspector open" : "window", share, ownshare, share - ownshare, w1 - w0,
      rssmb, pssmb);
  return 0;
}
