// runctl.cpp: key-script replay, the stop time, report lines and snapshots.
#include "device/runctl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/panel.h"
#include "hostio/fileout.h"

namespace {

int reportfd = -1;  // the report file, opened at its first line

// Report lines not yet written. Into a regular file they are written when
// the buffer fills and at runctl_flush (the program's end, a stop, an
// exec); into a FIFO, a pipe or a terminal each line at once, so that a
// reader sees it as it comes.
char reportbuf[16384];
size_t reportlen = 0;
bool reportfile = false;  // the report is a regular file: lines wait in reportbuf

// The planes as they were at the last CRC computed by this process: while
// they are unchanged, so is their CRC, and the tick compares 3 KB instead
// of computing it.
uint8_t lastplanes[3][1024];
bool haveplanes = false;

// The next key event of the script, or null when none is left. The count
// and the position are read as the hardware page holds them, whatever
// they are (a page edited by hand), and never reach past the page's table.
const hwkey *nextkey(const hwpage *hw) {
  uint32_t n = hw->nkeys < uint32_t(HW_MAXKEYS) ? hw->nkeys : uint32_t(HW_MAXKEYS);
  uint32_t k = hw->keynext;
  return k < n ? &hw->keys[k] : nullptr;
}

}  // namespace

void runctl_keys(hwpage *hw, uint64_t now) {
  for (const hwkey *k; (k = nextkey(hw)) != nullptr && k->at <= now;) {
    hw->keynext = hw->keynext + 1;
    img_setkey(hw, k->row, k->col, k->down != 0);  // a position that is no key changes nothing
  }
}

bool runctl_until(hwpage *hw, uint64_t now) {
  if (!hw->until || now < hw->until) return false;
  hw->now = now;
  hw->stopped = 1;
  return true;
}

namespace {

// The report's descriptor. A path /dev/fd/N names descriptor N, which the
// program inherited from pixdev (its standard output, for --report -), and
// is written through a copy of it: a socket cannot be opened again by name.
int openreport(const char *path) {
  unsigned fd;
  char tail;
  if (sscanf(path, "/dev/fd/%u%c", &fd, &tail) == 1 && fd <= 65535u && fcntl(int(fd), F_GETFD) >= 0)
    return fcntl(int(fd), F_DUPFD_CLOEXEC, 3);
  return open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
}

// Writes n bytes at the report's end. One that cannot be written (a full
// disk) is marked in the hardware page for pixdev to report; the device
// carries on.
void writereport(hwpage *hw, const char *bytes, size_t n) {
  ssize_t w = reportfd < 0 ? -1 : write(reportfd, bytes, n);
  if (w != ssize_t(n) && !hw->reporterr) {
    int e = w < 0 ? errno : ENOSPC;  // a short write: the disk filled up
    hw->reporterr = uint8_t(e > 0 && e < 256 ? e : EIO);
  }
}

}  // namespace

void runctl_flush(hwpage *hw) {
  if (reportlen == 0) return;
  writereport(hw, reportbuf, reportlen);
  reportlen = 0;
}

namespace {

// "MS MODE CRC\n" at out (room for LINEMAX bytes), as printf's "%llu %s
// %08x\n" writes it (a line a frame: printf's parsing of the format was a
// share of the run worth saving); its length. Written where it is kept, not
// copied there: a copy reads in words what was just stored in bytes, which
// waits for the stores to reach the cache.
constexpr size_t LINEMAX = 40;
size_t reportline(char *out, uint64_t ms, bool grey, uint32_t crc) {
  char digits[20];
  int n = 0;
  size_t at = 0;
  do {
    digits[n++] = char('0' + ms % 10);
    ms /= 10;
  } while (ms != 0);
  while (n > 0) out[at++] = digits[--n];
  memcpy(out + at, grey ? " grey " : " text ", 6);
  at += 6;
  for (int shift = 28; shift >= 0; shift -= 4) out[at++] = "0123456789abcdef"[(crc >> shift) & 15];
  out[at++] = '\n';
  return at;
}

// The line of crc at device time ms at the report's end.
void appendreport(hwpage *hw, uint64_t ms, bool grey, uint32_t crc) {
  if (reportfd < 0) {
    char path[HW_PATHLEN];  // zero-ended here, whatever the page holds
    memcpy(path, hw->report, sizeof path);
    path[sizeof path - 1] = 0;
    reportfd = openreport(path);
    struct stat st;
    reportfile = reportfd >= 0 && fstat(reportfd, &st) == 0 && S_ISREG(st.st_mode);
  }
  if (!reportfile) {
    char line[LINEMAX];
    writereport(hw, line, reportline(line, ms, grey, crc));
    return;
  }
  if (reportlen + LINEMAX > sizeof reportbuf) runctl_flush(hw);
  reportlen += reportline(reportbuf + reportlen, ms, grey, crc);
}

// True when the planes are those of the last CRC.
bool planesasbefore(const uint8_t *mem) {
  return haveplanes && panel_asbefore(mem, &lastplanes[0][0]);
}

// A report line when the planes' CRC differs from the last line's.
void reportplanes(const uint8_t *mem, hwpage *hw, uint64_t now, bool drawn) {
  if (hw->crcvalid && haveplanes && !drawn) return;  // as the last tick saw them
  if (hw->crcvalid && planesasbefore(mem)) return;   // the CRC the page holds
  uint32_t crc = panel_crc(mem, &lastplanes[0][0]);
  haveplanes = true;
  if (hw->crcvalid && crc == hw->lastcrc) return;
  hw->lastcrc = crc;
  hw->crcvalid = 1;
  appendreport(hw, now / 1000000u, hw->panelmode == PANEL_GREY, crc);
}

}  // namespace

void runctl_tick(const uint8_t *mem, hwpage *hw, uint64_t now, bool drawn) {
  if (hw->report[0]) reportplanes(mem, hw, now, drawn);
  bool blended = false;
  for (uint32_t i = 0; i < hw->nsnaps && i < uint32_t(HW_MAXSNAPS); i++) {
    hwsnap &s = hw->snaps[i];
    if (s.done || s.at > now) continue;
    s.path[HW_PATHLEN - 1] = 0;
    if (s.still) {
      static uint8_t lum[PANEL_H][PANEL_W];
      panel_still(mem, hw, lum);
      s.done = panel_pngof(lum, s.path, 1) == 0 ? 1 : 2;
      continue;
    }
    if (!blended) panel_blend(mem, hw);
    blended = true;
    s.done = panel_png(hw, s.path, 1) == 0 ? 1 : 2;
  }
}

void runctl_dumps(const uint8_t *mem, hwpage *hw, uint64_t now, void (*prog)(inspectrec *r)) {
  std::string text;  // this moment's record, made at the first dump due (never empty then)
  for (uint32_t i = 0; i < hw->ndumps && i < uint32_t(HW_MAXSNAPS); i++) {
    hwsnap &d = hw->dumps[i];
    if (d.done || d.at > now) continue;
    d.path[HW_PATHLEN - 1] = 0;
    if (text.empty()) {
      inspectrec r{};
      inspect_fromimage(mem, hw, &r);
      r.ms = now / 1000000u;
      prog(&r);
      text = inspect_json(&r);
    }
    d.done = fileout_write(d.path, text.data(), text.size(), 0644) == 0 ? 1 : 2;
  }
}

uint64_t runctl_due(const hwpage *hw, uint64_t d) {
  if (const hwkey *k = nextkey(hw); k != nullptr && k->at < d) d = k->at;
  if (hw->until && hw->until < d) d = hw->until;
  return d;
}
