// dirtrial.cpp: damaged directories against the directory code's calls.
#include "fuzz/dirtrial.h"

#include "launcher/memdir.h"
#include "platform/plat.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Damages a known memory image and watches which bytes the directory calls then change. dirsetup
// builds a small directory once and keeps all of memory in base; dirtrial restores it, pokes bytes
// the input chooses and spends the rest of the input on calls. Memory is copied to before ahead of
// a call, and strayed compares the two for writes outside the allowed range. The first broken rule
// ends the trial. The state is global, so trials must run one at a time.
constexpr uint32_t MEM = IMG_MEMSIZE;
constexpr uint32_t TABLELEN = 101;  // 20 descriptors and the byte at offset 85

// dirsetup does not build the last three, so lookups can miss; LUA2 extends a built name and A
// begins one.
const char *const names[] = {"LUA", "AB", "ZZZZZZZZ", "X", "Y", "DATA", "END", "NEW", "LUA2", "A"};
constexpr int NNAMES = sizeof names / sizeof names[0];

std::vector<uint8_t> base, before;
uint32_t table, spanlo, spanhi;  // the area table; the entries and a little beyond

uint8_t *mem() { return plat_mem(); }

uint16_t word(const uint8_t *m, uint32_t lin) { return uint16_t(m[lin] | m[lin + 1] << 8); }

// Bytes 34 12 at the start and 05 third give 5 * 4096 + 0x1234 = 0x6234. Descriptor 16 ends at
// offset 84, so 17 starts at 86, past the odd byte.
uint32_t descaddr(const uint8_t *m, int n) {
  uint32_t p = table + uint32_t(5 * n + (n > 16 ? 1 : 0));
  return uint32_t(m[p + 2]) * 4096 + word(m, p);
}

void removeimage() {
  const char *img = std::getenv("PIXDEV_IMAGE");
  if (img == nullptr) return;
  std::string dir(img);
  unlink(img);
  rmdir(dir.substr(0, dir.rfind('/')).c_str());
}

// The first byte where mem differs from before, or -1. The area table and
// [lo, hi] may differ when tableok is set.
long strayed(bool tableok, uint32_t lo, uint32_t hi) {
  const uint8_t *m = mem();
  for (uint32_t i = 0; i < MEM; i++) {
    // An equal block is skipped whole: adding 4095 lets the loop's own i++ land on the next one.
    if (i % 4096 == 0 && std::memcmp(m + i, before.data() + i, 4096) == 0) {
      i += 4095;
      continue;
    }
    if (m[i] == before[i]) continue;
    if (tableok && i >= table && i < table + TABLELEN) continue;
    if (i >= lo && i <= hi) continue;
    return long(i);
  }
  return -1;
}

long anychange() {
  // lo above hi allows no byte at all.
  return std::memcmp(mem(), before.data(), MEM) == 0 ? -1 : strayed(false, MEM, 0);
}

bool fault(dirtally &t, const char *what, long at, const char *name, int area) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s: %s area %d, byte %05lX", what, name, area, at);
  t.fault = buf;
  return false;
}

// Gives zeros once the input runs out, so a call cut short still gets all its arguments.
struct reader {
  const uint8_t *p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    n--;
    return *p++;
  }
  uint16_t word() { return uint16_t(byte() | byte() << 8); }
};

}  // namespace

// A filled base marks the setup as done, so dirtrial can call this every time.
void dirsetup() {
  if (!base.empty()) return;
  char tmpl[] = "/tmp/pixdirtrial-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    perror("mkdtemp");
    std::exit(1);
  }
  setenv("PIXDEV_IMAGE", (std::string(tmpl) + "/device.img").c_str(), 1);
  std::atexit(removeimage);
  plat_toolmode();
  plat_mem();
  dirforget();
  struct {
    uint8_t area;
    const char *name;
    uint16_t size;
  } made[] = {{1, "LUA", 4428}, {1, "AB", 100},   {1, "ZZZZZZZZ", 30}, {2, "X", 20},
              {2, "Y", 14},     {5, "DATA", 300}, {15, "END", 50}};
  uint8_t fill[4428];
  for (size_t i = 0; i < sizeof fill; i++) fill[i] = uint8_t(0xA0 + i % 31);
  for (auto &e : made) {
    if (setentry(e.area, e.name, e.size, SET_RESIZE) != 0) {
      std::fprintf(stderr, "dirtrial: cannot build the directory (%s)\n", e.name);
      std::exit(1);
    }
    entryinfo info;
    findentry(e.area, e.name, &info);
    putentry(&info, fill, 0, info.datasize);
  }
  const uint8_t *m = mem();
  // Must be set before descaddr is called, which reads it.
  table = (uint32_t(word(m, LIN_DIRBASE)) + 0x1D2) * 16;
  spanlo = descaddr(m, 1);
  spanhi = descaddr(m, 17) + 64;
  base.assign(m, m + MEM);
  before.resize(MEM);
}

bool dirtrial(const uint8_t *data, size_t size, dirtally &t) {
  dirsetup();
  std::memcpy(mem(), base.data(), MEM);
  dirforget();
  reader in{data, size};

  // Damage: table bytes and entry bytes set to new values.
  uint32_t tablen = TABLELEN, spanlen = spanhi - spanlo;
  for (int k = in.byte() % 16; k > 0; k--) {
    uint32_t i = in.word() % (tablen + spanlen);
    uint8_t v = in.byte();
    // Index 100 hits the table's last byte, 101 the first byte at spanlo.
    mem()[i < tablen ? table + i : spanlo + (i - tablen)] = v;
  }

  uint8_t source[256];
  for (size_t i = 0; i < sizeof source; i++) source[i] = uint8_t(i * 7 + 1);
  while (in.n > 0) {
    uint8_t kind = in.byte() % 3;
    uint8_t area = uint8_t(in.byte() % 17);
    const char *name = names[in.byte() % NNAMES];
    uint16_t a = in.word(), b = in.word();
    // Taken anew for each call, so the damage and earlier calls' writes are not blamed on this
    // one.
    std::memcpy(before.data(), mem(), MEM);
    // The directory's memory: from the area's address, never below the end
    // of the area table, to the limit, never past the top of memory.
    uint32_t lo = std::max(descaddr(before.data(), area), table + TABLELEN);
    // hi is the last byte allowed, hence hi + 1 below. Both bounds come from before, as setentry
    // may change the table.
    uint32_t hi = std::min(descaddr(before.data(), 19), MEM - 1);
    t.calls++;
    if (kind == 0) {
      entryinfo info;
      std::memset(&info, 0x5A, sizeof info);
      findentry(area, name, &info);
      long at = anychange();
      if (at >= 0) return fault(t, "findentry wrote", at, name, area);
    } else if (kind == 1) {
      entryinfo info;
      if (findentry(area, name, &info) < 0) continue;
      uint32_t data0 = uint32_t(info.seg) * 16 + info.dataoff;
      if (data0 < lo || data0 + info.datasize > hi + 1)
        return fault(t, "findentry gave data outside the directory", long(data0), name, area);
      // The length is at most 255, within source; the offset a can be any 16-bit value, even past
      // the entry's end.
      uint16_t n = putentry(&info, source, a, uint16_t(b % sizeof source));
      if (n > b % sizeof source) return fault(t, "putentry wrote more than asked", n, name, area);
      // An empty entry has no byte that may change.
      long at = info.datasize == 0 ? anychange() : strayed(false, data0, data0 + info.datasize - 1);
      if (at >= 0) return fault(t, "putentry wrote outside the entry's data", at, name, area);
      if (n > 0) t.changed++;
    } else {
      int16_t mode = int16_t(b % 5);
      int16_t r = setentry(area, name, a, mode);
      // A refusal must leave memory untouched; a success may alter the table and lo to hi, and
      // counts as changed only if a byte differs.
      if (r != 0) {
        t.refused++;
        long at = anychange();
        if (at >= 0) return fault(t, "refused setentry wrote", at, name, area);
      } else {
        long at = strayed(true, lo, hi);
        if (at >= 0) return fault(t, "setentry wrote outside the directory", at, name, area);
        if (std::memcmp(mem(), before.data(), MEM) != 0) t.changed++;
      }
    }
  }
  return true;
}
