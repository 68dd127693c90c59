// services.cpp: the BIOS, DOS and system services, and exec.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <strings.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/internal.h"
#include "platform/plat.h"
#ifdef __EMSCRIPTEN__
#include "platform/webhost.h"
#endif

using namespace pixplat;

namespace {

// Time of day in hundredths since midnight: the host clock in real time,
// the run's start time plus device time in virtual time.
uint32_t timeofday() {
  constexpr uint32_t DAY = 24u * 360000u;
  if (hw->clockmode == CLOCK_REAL) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    time_t t = tv.tv_sec;
    tm lt;
    localtime_r(&t, &lt);
    return uint32_t(lt.tm_hour * 360000 + lt.tm_min * 6000 + lt.tm_sec * 100) +
           uint32_t(tv.tv_usec / 10000);
  }
  return uint32_t((hw->todstart + now / 10000000u) % DAY);
}

// Contrast one step: up (BL 0) or down (BL 1), kept between the bounds.
void contraststep(uint8_t down) {
  int c = mem[LIN_CONTRAST];
  c += down ? -2 : 2;
  if (c < CONTRAST_MIN) c = CONTRAST_MIN;
  if (c > CONTRAST_MAX) c = CONTRAST_MAX;
  mem[LIN_CONTRAST] = uint8_t(c);
}

// int 15h AH=86h: the wait passes at once, device time moved on by CX:DX
// microseconds.
int biowait(const REGS *in, REGS *out) {
  *out = *in;
  out->x.cflag = 0;
  advance((uint64_t(in->x.cx) << 16 | in->x.dx) * 1000u);
  return out->x.ax;
}

}  // namespace

int int86(int intno, REGS *in, REGS *out) {
  if (intno == 0x15 && in->h.ah == 0x86) return biowait(in, out);  // costs its wait only
  step(COST_SERVICE);
  REGS r = *in;
  r.x.cflag = 0;
  if (intno == 0x10 && r.h.ah == 0x02) {
    uint8_t page = r.h.bh & 7;
    mem[LIN_CURSOR + 2u * page] = r.h.dl;
    mem[LIN_CURSOR + 2u * page + 1] = r.h.dh;
  } else if (intno == 0x21 && r.h.ah == 0x2C) {
    uint32_t t = timeofday();
    r.h.ch = uint8_t(t / 360000u);
    r.h.cl = uint8_t(t / 6000u % 60u);
    r.h.dh = uint8_t(t / 100u % 60u);
    r.h.dl = uint8_t(t % 100u);
  } else if (intno == 0x7C && r.h.ah == 0x22) {
    contraststep(r.h.bl);
  } else {
    r.x.cflag = 1;  // no such service
  }
  *out = r;
  return out->x.ax;
}

// ---- exec -------------------------------------------------------------------

#ifdef __EMSCRIPTEN__
// The web build: the page or node starts the next program once this one
// has ended; the drives hold the two device programs only.
int dosexec(const char *path, char *const argv[]) {
  step(COST_SERVICE);
  if (webhost_find(path) != 0) {
    errno = ENOENT;
    return -1;
  }
  stoppoint();
  plat_sync();
  webhost_exec(path, argv);
  _exit(0);
}
#else
namespace {

// The host directory of drive letter d: $PIXDEV_DRIVE_<d> when set, else
// the directory of the running executable (every drive is that one).
int drivedir(char d, char *out, size_t n) {
  char var[] = "PIXDEV_DRIVE_X";
  var[13] = d;
  if (const char *e = getenv(var); e && *e) {
    snprintf(out, n, "%s", e);
    return 0;
  }
  ssize_t k = readlink("/proc/self/exe", out, n - 1);
  if (k <= 0) return -1;
  out[k] = 0;
  char *slash = strrchr(out, '/');
  if (!slash) return -1;
  *slash = 0;
  return 0;
}

// Appends to dir the entry matching name case-insensitively (for the last
// component also without its ".EXE"). 0, or -1 when there is none.
int matchentry(char *dir, size_t n, const char *name, size_t len, bool last) {
  size_t stem = len;
  if (last && len > 4 && strncasecmp(name + len - 4, ".EXE", 4) == 0) stem = len - 4;
  DIR *dp = opendir(dir[0] ? dir : "/");
  if (!dp) return -1;
  int rc = -1;
  while (dirent *e = readdir(dp)) {
    size_t el = strlen(e->d_name);
    bool same = (el == len && strncasecmp(e->d_name, name, len) == 0) ||
                (el == stem && strncasecmp(e->d_name, name, stem) == 0);
    if (!same || strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    size_t dl = strlen(dir);
    if (dl + 1 + el + 1 > n) break;
    dir[dl] = '/';
    memcpy(dir + dl + 1, e->d_name, el + 1);
    rc = 0;
    break;
  }
  closedir(dp);
  return rc;
}

// Host path of DOS path "X:\DIR\NAME.EXE". 0 or -1.
int hostpath(const char *dos, char *out, size_t n) {
  if (!isalpha(static_cast<unsigned char>(dos[0])) || dos[1] != ':') return -1;
  if (drivedir(char(toupper(static_cast<unsigned char>(dos[0]))), out, n) != 0) return -1;
  const char *p = dos + 2;
  for (;;) {
    while (*p == '\\' || *p == '/') p++;
    if (!*p) return -1;
    const char *end = p;
    while (*end && *end != '\\' && *end != '/') end++;
    bool last = *end == 0;
    if (matchentry(out, n, p, size_t(end - p), last) != 0) return -1;
    if (last) return 0;
    p = end;
  }
}

}  // namespace

int dosexec(const char *path, char *const argv[]) {
  step(COST_SERVICE);
  char host[4096];
  if (hostpath(path, host, sizeof host) != 0 || access(host, X_OK) != 0) {
    errno = ENOENT;
    return -1;
  }
  stoppoint();  // between two programs: a stop asked for now ends the run here
  plat_sync();
  plat_stoptimer();
  hc_beforeexec();
  execv(host, argv);
  int e = errno;
  plat_restarttimer();
  errno = e;
  return -1;
}
#endif
