// expect.cpp: `pixdev run --expect REPORT` (see expect.h).
//
// A headless run in virtual time is deterministic: run again from the same
// memory with the same keys, it passes through the same screens at the
// same device times. So the picture at a mismatch is made by running again
// from the state kept before the run, with a snapshot at that time, and the
// image is then put back as the first run left it. The snapshot is the still
// frame of the screen planes, which the line's CRC covers (the panel itself
// shows it only a tick later), as the golden snapshots of pixdev test are.
#include "pixdev/expect.h"

#include "hostio/fileout.h"
#include "hostio/png.h"
#include "tools/pixc/pngread.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string golden;            // REPORT's text
char ownreport[HW_PATHLEN];    // the report file when --report is not given
std::vector<uint8_t> keptmem;  // the image before the run
std::vector<uint8_t> kepthw;

bool readtext(const char *path, std::string &out) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  char buf[4096];
  size_t n;
  out.clear();
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> v;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    v.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return v;
}

// The device time of a screen line "MS MODE CRC", or -1.
long long timeof(const std::string &line) {
  char mode[8];
  unsigned long long ms;
  unsigned crc;
  if (sscanf(line.c_str(), "%llu %7s %x", &ms, mode, &crc) != 3) return -1;
  return (long long)ms;
}

// PATH without its extension (the part after the last '.' of the last
// component).
std::string stem(const char *path) {
  std::string p = path;
  size_t slash = p.rfind('/'), dot = p.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) p.erase(dot);
  return p;
}

bool copyfile(const std::string &from, const std::string &to) {
  std::string bytes;
  if (!readtext(from.c_str(), bytes)) return false;
  return fileout_write(to.c_str(), bytes.data(), bytes.size(), 0644) == 0;
}

// Writes the picture that marks the dots where the PNGs expected and actual
// differ: red there, actual's grey elsewhere. The number of differing dots,
// or -1 (a picture that cannot be read, or of another size) with why.
long markdiff(const std::string &expected, const std::string &actual, const std::string &out,
              std::string *why) {
  int we, he, wa, ha;
  std::vector<uint8_t> e, a;
  if (!pngread_rgba(expected.c_str(), &we, &he, &e, why) ||
      !pngread_rgba(actual.c_str(), &wa, &ha, &a, why))
    return -1;
  if (we != wa || he != ha) {
    *why = expected + " is " + std::to_string(we) + " x " + std::to_string(he) + ", not " +
           std::to_string(wa) + " x " + std::to_string(ha);
    return -1;
  }
  std::vector<uint8_t> px(size_t(wa) * size_t(ha) * 3);
  long n = 0;
  for (size_t i = 0; i < size_t(wa) * size_t(ha); i++) {
    bool same = memcmp(&e[4 * i], &a[4 * i], 4) == 0;
    n += !same;
    px[3 * i] = same ? a[4 * i] : 255;
    px[3 * i + 1] = px[3 * i + 2] = same ? a[4 * i] : 0;
  }
  if (png_write(out.c_str(), px.data(), wa, ha, PNG_RGB) != 0) {
    *why = out + ": " + strerror(errno);
    return -1;
  }
  return n;
}

// Runs again from the kept state to device time ms with a snapshot there,
// its output unseen; then the image is as the first run left it.
bool snapagain(const runopts &o, const launch &l, hwpage *hw, uint8_t *mem, int nkeys, long long ms,
               const std::string &png) {
  std::vector<uint8_t> aftermem(mem, mem + IMG_MEMSIZE);
  std::vector<uint8_t> afterhw(reinterpret_cast<uint8_t *>(hw),
                               reinterpret_cast<uint8_t *>(hw) + sizeof *hw);
  memcpy(mem, keptmem.data(), IMG_MEMSIZE);
  memcpy(hw, kepthw.data(), sizeof *hw);
  runopts again = o;
  again.report = nullptr;
  again.nsnaps = 1;
  again.snaps[0] = {uint64_t(ms), png.c_str()};
  again.ndumps = 0;  // the first run wrote them
  again.stillsnaps = true;
  again.until = true;
  again.untilms = uint64_t(ms) + 100;
  again.timeout = 0;
  run_setup(again, hw, mem, nkeys);
  fflush(stdout);
  fflush(stderr);
  int out = dup(1), err = dup(2), null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, 1);
    dup2(null, 2);
    close(null);
  }
  run_headless(again, l, hw);
  bool made = hw->snaps[0].done == 1;
  fflush(stdout);
  fflush(stderr);
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  close(err);
  memcpy(mem, aftermem.data(), IMG_MEMSIZE);
  memcpy(hw, afterhw.data(), sizeof *hw);
  return made;
}

}  // namespace

int expect_begin(const runopts &o) {
  if (!o.headless || o.realtime)
    return run_bad("--expect is for headless runs in virtual time", o.expect);
  if (!readtext(o.expect, golden)) {
    fprintf(stderr, "pixdev run: %s: %s\n", o.expect, strerror(errno));
    return -1;
  }
  return 0;
}

int expect_keep(runopts &o, const hwpage *hw, const uint8_t *mem) {
  keptmem.assign(mem, mem + IMG_MEMSIZE);
  kepthw.assign(reinterpret_cast<const uint8_t *>(hw),
                reinterpret_cast<const uint8_t *>(hw) + sizeof *hw);
  if (o.report) return 0;
  const char *tmp = getenv("TMPDIR");
  snprintf(ownreport, sizeof ownreport, "%s/pixdev-report-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  int fd = mkstemp(ownreport);
  if (fd < 0) {
    fprintf(stderr, "pixdev run: cannot make a report file for --expect: %s\n", strerror(errno));
    ownreport[0] = 0;
    return -1;
  }
  close(fd);
  o.report = ownreport;
  return 0;
}

int expect_end(const runopts &o, const launch &l, hwpage *hw, uint8_t *mem, int nkeys, int status) {
  (void)status;
  std::string actualtext;
  bool read = readtext(o.report, actualtext);
  if (ownreport[0]) unlink(ownreport);
  if (!read) {
    fprintf(stderr, "pixdev: --expect: the run's report cannot be read\n");
    return 1;
  }
  std::vector<std::string> want = lines(golden), got = lines(actualtext);
  size_t k = 0;
  while (k < want.size() && k < got.size() && want[k] == got[k]) k++;
  if (k == want.size() && k == got.size()) return 0;
  const std::string none = "(the end of the report)";
  fprintf(stderr, "pixdev: the report differs from %s at line %zu: expected \"%s\", got \"%s\"\n",
          o.expect, k + 1, k < want.size() ? want[k].c_str() : none.c_str(),
          k < got.size() ? got[k].c_str() : none.c_str());
  long long te = k < want.size() ? timeof(want[k]) : -1;
  long long ta = k < got.size() ? timeof(got[k]) : -1;
  std::string base = stem(ownreport[0] ? o.expect : o.report);
  if (ownreport[0]) {  // beside nothing of the user's: in the current directory
    size_t slash = base.rfind('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
  }
  long long t = ta >= 0 ? ta : te;
  std::string actual = base + "-actual-" + std::to_string(t) + ".png";
  if (t < 0 || !snapagain(o, l, hw, mem, nkeys, t, actual)) return 1;
  fprintf(stderr, "pixdev: the screen of this run at %lld ms: %s\n", t, actual.c_str());
  if (te < 0) return 1;
  std::string have = stem(o.expect) + "-" + std::to_string(te) + ".png";
  std::string expected = base + "-expected-" + std::to_string(te) + ".png";
  if (access(have.c_str(), R_OK) != 0) {
    fprintf(stderr,
            "pixdev: no expected screen: %s is not beside %s (pixdev test --update makes it); "
            "only this run's screen is written\n",
            have.c_str(), o.expect);
    return 1;
  }
  if (!copyfile(have, expected)) {
    fprintf(stderr, "pixdev: cannot write %s: %s\n", expected.c_str(), strerror(errno));
    return 1;
  }
  fprintf(stderr, "pixdev: the expected screen at %lld ms: %s\n", te, expected.c_str());
  std::string diff = base + "-diff-" + std::to_string(t) + ".png", why;
  long n = markdiff(expected, actual, diff, &why);
  if (n < 0)
    fprintf(stderr, "pixdev: no picture of the differing dots: %s\n", why.c_str());
  else
    fprintf(stderr, "pixdev: the %ld dot%s that differ, in red: %s\n", n, n == 1 ? "" : "s",
            diff.c_str());
  return 1;
}
