// Speed and pace of the balloon game on the simulated device.
//
// The real chunk runs in-process with the real device library on a scratch
// device image; g.refresh and g.key are wrapped so that frames are counted
// and play is driven without a key script: validate held (the menu ends at
// once, every frame shoots), the quit key after the wanted frames or time.
//
//   game_bench                 headless speed and 10 s of device pace
//   game_bench --pace S        device pace over S seconds (60 for a minute)
//   game_bench --frames N      headless frames to simulate (default 20000)
//   game_bench --row           the median headless speed of 5 runs, as a
//                              row of the table `./pix bench` prints
//
// Each measurement runs in a child process of its own, since the platform
// opens the device image once per process.

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "devlib/glib.h"
#include "device/image.h"
#include "game/gamechunk.h"
#include "runtime/heap.h"
#include "runtime/host.h"
#include "runtime/lua/envlib.h"
#include "runtime/lua/numargs.h"
#include "runtime/lua/luaapi.h"

namespace {

double wallnow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long maxframes = 0;      // quit after this many frames (0: by time)
bool rowonly = false;    // headless: print the frames per second alone
double quitat = 0;       // quit at this wall time (pace runs)
std::vector<double> at;  // wall time of each frame's refresh

// g's own functions behind the wrappers. The wrappers call them in place,
// on their own arguments, rather than through lua_call, so that as little
// as can be of the measured time is the harness's.
lua_CFunction grefresh, gkey;

int wrefresh(lua_State *L) {
  grefresh(L);
  at.push_back(wallnow());
  return 0;
}

int wkey(lua_State *L) {
  lua_Number a[2];
  pix_tonumbers(L, 2, a, nullptr);
  int row = int(a[0]), col = int(a[1]);
  if (row == 1 && col == 5) {
    lua_pushnumber(L, 1);
    return 1;
  }
  if (row == 10 && col == 1) {
    bool quit = maxframes ? long(at.size()) >= maxframes : wallnow() >= quitat;
    lua_pushnumber(L, quit ? 1 : 0);
    return 1;
  }
  return gkey(L);
}

// Puts f in place of g's function `name`, which goes to *own.
void wrap(lua_State *L, const char *name, lua_CFunction f, lua_CFunction *own) {
  lua_getfield(L, -1, name);
  *own = lua_tocfunction(L, -1);
  if (!*own) abort();  // g's functions are all C functions, without upvalues
  lua_pop(L, 1);
  lua_pushcfunction(L, f);
  lua_setfield(L, -2, name);
}

// A scratch image in the clock mode wanted, named in PIXDEV_IMAGE.
std::string scratchimage(uint32_t clockmode) {
  char path[] = "/tmp/gamebench.XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  char err[200];
  if (img_reset(path, err, sizeof err) != 0) return {};
  fd = img_open(path, err, sizeof err);
  if (fd < 0) return {};
  void *m = mmap(nullptr, IMG_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (m == MAP_FAILED) return {};
  hwpage *hw = reinterpret_cast<hwpage *>(static_cast<uint8_t *>(m) + IMG_MEMSIZE);
  img_newrun(hw);
  hw->clockmode = clockmode;
  hw->speed = 1000;
  munmap(m, IMG_SIZE);
  setenv("PIXDEV_IMAGE", path, 1);
  return path;
}

int rungame() {
  lua_State *L = lua_newstate(heaplua, nullptr);
  if (!L) return 1;
  g_sethost(&rt_devhost);
  g_open(L);
  wrap(L, "refresh", wrefresh, &grefresh);
  wrap(L, "key", wkey, &gkey);
  rt_opentable(L);
  rt_openlib(L);
  int st = rt_loadbytes(L, gamechunk, gamechunk_size, "?");
  if (st == 0) st = lua_pcall(L, 0, 0, 0);
  if (st) fprintf(stderr, "game_bench: %s\n", lua_tostring(L, -1));
  lua_close(L);
  return st;
}

// Child: headless speed.
int headless(long frames) {
  std::string img = scratchimage(CLOCK_VIRTUAL);
  if (img.empty()) return 2;
  maxframes = frames;
  at.reserve(size_t(frames) + 2);
  double t0 = wallnow();
  int st = rungame();
  double t1 = wallnow();
  unlink(img.c_str());
  if (st || at.size() < 2) return 1;
  at.pop_back();  // the end screen's refresh
  // The first frame starts after the grey-mode switch; the end screen's wait
  // costs no wall time in virtual time.
  double play = at.back() - t0;
  if (rowonly) {
    printf("%.0f\n", double(at.size()) / play);
    return 0;
  }
  printf("headless: %zu frames in %.3f s of wall time: %.0f frames/s (goal >= 50000), run %.3f s\n",
         at.size(), play, double(at.size()) / play, t1 - t0);
  return 0;
}

// Child: device pace in real time at speed 1.
int pace(double seconds) {
  std::string img = scratchimage(CLOCK_REAL);
  if (img.empty()) return 2;
  at.reserve(100000);
  double t0 = wallnow();
  quitat = t0 + seconds;
  rusage r0;
  getrusage(RUSAGE_SELF, &r0);
  int st = rungame();
  rusage r1;
  getrusage(RUSAGE_SELF, &r1);
  unlink(img.c_str());
  if (st || at.size() < 4) return 1;
  at.pop_back();  // the end screen's refresh
  auto secs = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  double cpu = secs(r1.ru_utime) - secs(r0.ru_utime) + secs(r1.ru_stime) - secs(r0.ru_stime);
  double wall = wallnow() - t0;
  double span = at.back() - at.front();
  // Frames in each whole second of play, and frame times.
  std::vector<int> persec;
  for (double t : at) {
    size_t s = size_t((t - at.front()));
    if (t - at.front() >= double(size_t(span))) break;
    if (persec.size() <= s) persec.resize(s + 1);
    persec[s]++;
  }
  std::vector<double> dt;
  for (size_t i = 1; i < at.size(); i++) dt.push_back((at[i] - at[i - 1]) * 1000);
  std::sort(dt.begin(), dt.end());
  double mean = 0, var = 0;
  for (double d : dt) mean += d;
  mean /= double(dt.size());
  for (double d : dt) var += (d - mean) * (d - mean);
  int lo = persec.empty() ? 0 : *std::min_element(persec.begin(), persec.end());
  int hi = persec.empty() ? 0 : *std::max_element(persec.begin(), persec.end());
  printf("pace: %zu frames in %.1f s: %.1f frames/s (goal 25-40), per second %d..%d\n", at.size(),
         span, double(at.size() - 1) / span, lo, hi);
  printf("pace: frame time mean %.1f ms, sd %.1f ms, median %.1f ms, p99 %.1f ms, max %.1f ms\n",
         mean, std::sqrt(var / double(dt.size())), dt[dt.size() / 2], dt[dt.size() * 99 / 100],
         dt.back());
  printf("pace: host CPU %.1f%% of one core over %.1f s (goal < 25%%)\n", 100 * cpu / wall, wall);
  return 0;
}

int child(int (*fn)(double), double arg) {
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    int rc = fn(arg);
    fflush(stdout);
    _exit(rc);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 1;
}

int headlessd(double frames) { return headless(long(frames)); }

// The median headless speed of five runs, each in a child whose answer
// comes through a pipe, as a table row.
int tablerow(long frames) {
  std::vector<double> fps;
  for (int i = 0; i < 5; i++) {
    int fd[2];
    if (pipe(fd) != 0) return 1;
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      close(fd[0]);
      dup2(fd[1], 1);
      rowonly = true;
      int rc = headless(frames);
      fflush(stdout);
      _exit(rc);
    }
    close(fd[1]);
    char buf[64] = "";
    ssize_t n = read(fd[0], buf, sizeof buf - 1);
    close(fd[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (n <= 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return 1;
    buf[n] = 0;
    fps.push_back(atof(buf));
  }
  std::sort(fps.begin(), fps.end());
  double m = fps[fps.size() / 2];
  printf("%-34s %9.0fk %10s %7s %s\n", "headless game, frames per wall s", m / 1000, "", "",
         m >= 330000 ? ">= 330k" : ">= 330k MISSED");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  double secs = 10;
  long frames = 20000;
  bool onlypace = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--pace" && i + 1 < argc) {
      secs = atof(argv[++i]);
      onlypace = true;
    } else if (a == "--frames" && i + 1 < argc) {
      frames = atol(argv[++i]);
    } else if (a == "--row") {
      rowonly = true;
    } else if (a == "--help") {
      printf(
          "usage: game_bench [--frames N] [--pace SECONDS] [--row]\n"
          "Headless frames per wall second of the balloon game, and its frame\n"
          "rate, steadiness and host CPU in real time at the device's pace.\n"
          "--row: the median headless speed of 5 runs alone, as a table row.\n");
      return 0;
    } else {
      fprintf(stderr, "game_bench: unknown argument %s (see --help)\n", argv[i]);
      return 2;
    }
  }
  if (secs <= 0 || frames <= 0) {
    fprintf(stderr, "game_bench: --pace and --frames want positive numbers\n");
    return 2;
  }
  if (rowonly) return tablerow(frames);
  int st = 0;
  if (!onlypace) st |= child(headlessd, double(frames));
  st |= child(pace, secs);
  return st;
}
