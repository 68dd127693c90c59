// memdir.cpp: lookup and editing of the memory directory.
//
// A sound directory has the first free byte within the limit and at
// descriptor 16; every area above the area table and below the first free
// byte; every entry at least 14 bytes long, below the first free byte and
// with a trailer that repeats its size; every area's entries ending where the
// next area begins; and every area's entry count equal to the entries its
// walk finds. A damaged one (which the device itself never checks for, and
// would loop on or write through) is met here with bounded walks: a lookup
// reports absent what lies past damage, and setentry refuses with -1 before
// it writes anything when the directory is damaged anywhere.
#include "launcher/memdir.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint16_t BIOSSEG = 0x004E;   // the directory base word at 004E:0000
constexpr uint16_t TABLEPARA = 0x1D2;  // area table: paragraphs above the base
constexpr unsigned NDESC = 20;
constexpr unsigned DESC_USED = 17;     // last byte in use
constexpr unsigned DESC_COPY = 18;     // copy of descriptor 3
constexpr unsigned DESC_LIMIT = 19;    // highest first free byte
constexpr uint16_t CHUNK = 0xFFF0;     // largest move or fill through one pointer
constexpr uint32_t MEMTOP = 0x100000;  // end of the address space; beyond, addresses wrap to 0

uint16_t kept;  // the directory base, 0 until read

// ---- device memory at linear addresses -----------------------------------

uint8_t rdb(uint32_t lin) { return peekb(FP_SEG(tofar(lin)), FP_OFF(tofar(lin))); }
uint16_t rdw(uint32_t lin) { return peek(FP_SEG(tofar(lin)), FP_OFF(tofar(lin))); }
void wrb(uint32_t lin, uint8_t v) { pokeb(FP_SEG(tofar(lin)), FP_OFF(tofar(lin)), v); }
void wrw(uint32_t lin, uint16_t v) { poke(FP_SEG(tofar(lin)), FP_OFF(tofar(lin)), v); }

// ---- descriptors ------------------------------------------------------------

// Descriptor n in the area table; 17 to 19 sit one byte higher (the byte at
// offset 85 is not a descriptor's).
uint32_t descpos(unsigned n) {
  return tolinear(MK_FP(uint16_t(dirbase() + TABLEPARA), 0)) + 5 * n + (n > 16 ? 1 : 0);
}

uint32_t descaddr(unsigned n) {
  uint32_t d = descpos(n);
  return uint32_t(rdb(d + 2)) * 4096 + rdw(d);
}

uint16_t desccount(unsigned n) { return rdw(descpos(n) + 3); }

// The highest address a walk may reach: descriptor 19, but never past the
// top of memory. A descriptor there would wrap into low memory, under the
// vectors and the area table.
uint32_t dirlimit() {
  uint32_t limit = descaddr(DESC_LIMIT);
  return limit < MEMTOP ? limit : MEMTOP;
}

// The address of area's first entry when it lies where an area can, above
// the area table and at most bound; else 0, which no area can start at. An
// address past the top of memory, which the device's 16-bit segments wrap
// into low memory, is past every bound.
uint32_t areaat(uint8_t area, uint32_t bound) {
  uint32_t p = descaddr(area);
  uint32_t tableend = descpos(NDESC);  // just past descriptor 19
  return p < tableend || p > bound ? 0 : p;
}

// ---- walks ------------------------------------------------------------------

// Walks area up to bound, storing each entry's position and then the area's
// end in list (room + 1 places). Entry count, or -1 when an entry is damaged
// (entrywalk) or there are more entries than room.
int32_t walk(uint8_t area, uint32_t bound, uint32_t *list, uint32_t room) {
  uint32_t p = areaat(area, bound);
  if (p == 0) return -1;
  entrywalk w;
  entrywalk_begin(&w, area, p, bound);
  uint32_t n = 0;
  int step;
  while ((step = entrywalk_step(&w)) == WALK_ENTRY) {
    if (w.damage != nullptr || n == room) return -1;
    list[n++] = w.at;
  }
  if (step == WALK_STOP) return -1;
  list[n] = w.at;
  return int32_t(n);
}

// Compares name with the 8 name bytes at lin as unsigned bytes: the
// difference at the first byte that differs, 0 when they match over 8 bytes
// or up to a shared zero byte.
int namecmp(const char *name, uint32_t lin) {
  for (uint32_t i = 0; i < 8; i++) {
    int a = uint8_t(name[i]);
    int b = rdb(lin + i);
    if (a != b) return a - b;
    if (a == 0) return 0;
  }
  return 0;
}

// Copies count bytes from host memory to a far pointer, as blockmove does:
// the words upward, then the last byte on its own.
void putbytes(const uint8_t *src, farptr dst, uint16_t count) {
  uint16_t seg = FP_SEG(dst), off = FP_OFF(dst);
  if (count == 0) return;
  for (uint16_t i = 0; i + 1 < count; i = uint16_t(i + 2))
    poke(seg, uint16_t(off + i), uint16_t(src[i] | src[i + 1] << 8));
  pokeb(seg, uint16_t(off + count - 1), src[count - 1]);
}

void movedesc(unsigned n, int32_t delta) {
  uint32_t d = descpos(n);
  int32_t w = int32_t(rdw(d)) + delta;
  uint8_t b = rdb(d + 2);
  if (w > 0xFFFF) {
    w -= 0x10000;
    b = uint8_t(b + 16);
  } else if (w < 0) {
    w += 0x10000;
    b = uint8_t(b - 16);
  }
  wrw(d, uint16_t(w));
  wrb(d + 2, b);
}

// Everything of one setentry call once the work list is held.
struct edit {
  uint8_t area;
  const char *name;
  uint16_t size;
  int16_t mode;
  uint32_t *list;
};

int16_t apply(const edit &e) {
  uint32_t freestart = descaddr(DESC_USED) + 1;
  uint32_t limit = dirlimit();
  uint16_t count = desccount(e.area);
  if (freestart > limit) return -1;
  int32_t n = walk(e.area, freestart, e.list, count);
  if (n < 0 || uint32_t(n) != count) return -1;

  // binary search over the sorted entries
  bool found = false;
  int32_t lo = 0, hi = int32_t(count) - 1, mid = 0;
  int d = 0;
  while (!found && lo <= hi) {
    mid = (lo + hi) >> 1;
    d = namecmp(e.name, e.list[mid] + 3);
    if (d == 0)
      found = true;
    else if (d < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }

  uint32_t oldsize = 0, target, entry;
  if (found) {
    if (e.mode == SET_CREATE) return -1;
    oldsize = rdw(e.list[mid]);
    if (oldsize == e.size) return 0;
    entry = e.list[mid];
    target = e.list[mid + 1];
  } else {
    if (e.mode == SET_DELETE) return -1;
    int32_t at = n == 0 ? 0 : mid + (d > 0 ? 1 : 0);
    entry = target = e.list[at];
  }
  int32_t delta = int32_t(e.size) - int32_t(oldsize);
  if (e.mode != SET_DELETE && int64_t(freestart) + delta > int64_t(limit)) return -2;

  // every check has passed: from here on the directory changes
  farmove(tofar(target), tofar(uint32_t(int32_t(target) + delta)), freestart - target);
  if (delta > 0)
    farfill(tofar(entry + oldsize - (found ? 3 : 0)), uint16_t(delta), 0, 0);
  else
    farfill(tofar(freestart), uint16_t(-delta), 0, 1);

  if (e.mode != SET_DELETE) {
    wrw(entry, e.size);
    wrb(entry + 2, e.area);
    if (!found)
      for (uint32_t i = 0; i < 8; i++) {
        wrb(entry + 3 + i, uint8_t(e.name[i]));
        if (e.name[i] == '\0') break;
      }
    wrb(entry + e.size - 3, 0);
    wrw(entry + e.size - 2, e.size);
  }

  uint32_t cpos = descpos(e.area) + 3;
  if (e.mode == SET_DELETE)
    wrw(cpos, uint16_t(count - 1));
  else if (!found)
    wrw(cpos, uint16_t(count + 1));

  for (unsigned k = e.area + 1u; k <= DESC_USED; k++) movedesc(k, delta);
  uint32_t from = descpos(3), to = descpos(DESC_COPY);
  wrw(to, rdw(from));
  wrb(to + 2, rdb(from + 2));
  return 0;
}

}  // namespace

uint16_t dirbase() {
  if (kept == 0) kept = peek(BIOSSEG, 0);
  return kept;
}

void dirforget() { kept = 0; }

uint32_t tolinear(farptr p) { return uint32_t(FP_SEG(p)) * 16 + FP_OFF(p); }

farptr tofar(uint32_t lin) { return MK_FP(uint16_t(lin >> 4), uint16_t(lin & 15)); }

farptr areastart(unsigned number) {
  if (number >= NDESC) return 0;
  uint32_t d = descpos(number);
  uint16_t w = rdw(d);
  uint8_t b = rdb(d + 2);
  return MK_FP(uint16_t(b * 256 + w / 16), uint16_t(w % 16));
}

int32_t findentry(uint8_t area, const char *name, entryinfo *info) {
  if (area == 0) return info != nullptr ? -1 : 0;
  uint32_t bound = dirlimit();
  uint32_t p = areaat(area, bound);
  bool found = false;
  if (p != 0) {
    // Past a damaged entry nothing is trusted: the lookup reports absent.
    entrywalk w;
    entrywalk_begin(&w, area, p, bound);
    while (entrywalk_step(&w) == WALK_ENTRY && w.damage == nullptr)
      if (namecmp(name, w.at + ENTRY_NAMEAT) == 0) {
        found = true;
        p = w.at;
        break;
      }
  }
  if (!found) return info != nullptr ? -1 : 0;
  if (info == nullptr) return 1;

  farptr at = tofar(p);
  uint16_t size = rdw(p);
  info->area = area;
  info->off = FP_OFF(at);
  info->seg = FP_SEG(at);
  info->dataoff = uint16_t(info->off + entry_headerlen(area));
  info->size = size;
  // An area-1 entry below 24 bytes has no room for data. The device takes
  // size - 24 in 16 bits, a huge data size that lets putentry write past the
  // entry; here such an entry has no data.
  info->datasize = entry_datasize(area, size);
  for (uint32_t i = 0; i < ENTRY_NAMELEN; i++) {
    info->name[i] = char(rdb(p + ENTRY_NAMEAT + i));
    info->extname[i] = area == 1 ? char(rdb(p + ENTRY_EXTNAMEAT + i)) : '\0';
  }
  info->name[8] = info->extname[8] = '\0';
  return size;
}

uint16_t putentry(const entryinfo *info, const uint8_t *source, uint16_t position, uint16_t count) {
  // The sum is taken in 32 bits: the device's 16-bit sum wraps for a large
  // position and then escapes the clip.
  if (uint32_t(position) + count > info->datasize) {
    if (info->datasize <= position) return 0;
    count = uint16_t(info->datasize - position);
  }
  // Addressed through a normalised pointer, so that no offset wraps inside
  // its segment even for an entry near 64 KiB.
  uint32_t dst = tolinear(MK_FP(info->seg, info->dataoff)) + position;
  putbytes(source, tofar(dst), count);
  return count;
}

void blockmove(farptr source, farptr destination, uint16_t count, int descending) {
  uint16_t ss = FP_SEG(source), so = FP_OFF(source);
  uint16_t ds = FP_SEG(destination), dof = FP_OFF(destination);
  if (count == 0) return;
  if (count == 1) {
    pokeb(ds, dof, peekb(ss, so));
    return;
  }
  uint16_t words = count / 2;
  if (!descending) {
    for (uint16_t i = 0; i < words; i++) {
      uint16_t k = uint16_t(2 * i);
      poke(ds, uint16_t(dof + k), peek(ss, uint16_t(so + k)));
    }
    uint16_t last = uint16_t(count - 1);
    pokeb(ds, uint16_t(dof + last), peekb(ss, uint16_t(so + last)));
  } else {
    for (uint16_t i = 0; i < words; i++) {
      uint16_t k = uint16_t(count - 2 - 2 * i);
      poke(ds, uint16_t(dof + k), peek(ss, uint16_t(so + k)));
    }
    pokeb(ds, dof, peekb(ss, so));
  }
}

int16_t setentry(uint8_t area, const char *name, uint16_t size, int16_t mode) {
  if ((mode != SET_DELETE && size < ENTRY_MINSIZE) || name == nullptr || name[0] == '\0' ||
      area > 15)
    return -1;
  if (area == 0) return 0;
  if (mode == SET_DELETE) size = 0;
  // A change moves every area above the changed one: on a directory damaged
  // anywhere it would carry the damage further, so it is refused.
  if (dircheck() != 0) return -1;

  uint16_t count = desccount(area);
  auto *list = static_cast<uint32_t *>(malloc((size_t(count) + 1) * sizeof(uint32_t)));
  if (list == nullptr) return -2;
  int16_t r = apply(edit{area, name, size, mode, list});
  free(list);
  return r;
}

int16_t makeentry(uint8_t area, const char *name, uint32_t n, entryinfo *info) {
  info->size = 0;
  int16_t rc = -1;
  if (area != 0 && area <= 15 && n <= entry_maxdata(area)) {
    int16_t mode = findentry(area, name, nullptr) ? SET_RESIZE : SET_CREATE;
    rc = setentry(area, name, entry_sizefor(area, n), mode);
  }
  findentry(area, name, info);
  return rc;
}

void farmove(farptr source, farptr destination, uint32_t length) {
  uint32_t s = tolinear(source), d = tolinear(destination);
  int down = int32_t(s - d) < 0;
  if (down) {
    s += length;
    d += length;
  }
  uint32_t chunk = CHUNK;
  while (length > 0) {
    if (length < chunk) chunk = length;
    if (down) {
      s -= chunk;
      d -= chunk;
    }
    blockmove(tofar(s), tofar(d), uint16_t(chunk), down);
    length -= chunk;
    if (!down) {
      s += chunk;
      d += chunk;
    }
  }
}

void farfill(farptr p, uint16_t count, uint16_t value, int downward) {
  if (count == 0) return;
  uint32_t start = tolinear(p) - (downward ? count : 0);
  if (count > CHUNK) count = CHUNK;
  farptr at = tofar(start);
  uint16_t seg = FP_SEG(at), off = FP_OFF(at);
  if (count & 1) pokeb(seg, uint16_t(off + count - 1), uint8_t(value & 0xFF));
  for (uint16_t i = 0; i < count / 2; i++) poke(seg, uint16_t(off + 2 * i), value);
}

namespace {

// Collects dirscan's findings: the first room of them in out, all counted.
struct faults {
  dirfault *out;
  uint32_t room;
  int32_t n;
};

void note(faults *f, uint8_t area, uint32_t at, const char *name, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));

void note(faults *f, uint8_t area, uint32_t at, const char *name, const char *fmt, ...) {
  if (uint32_t(f->n++) >= f->room) return;
  dirfault &d = f->out[f->n - 1];
  d.area = area;
  d.at = at;
  snprintf(d.name, sizeof d.name, "%s", name ? name : "");
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(d.what, sizeof d.what, fmt, ap);
  va_end(ap);
}

// The area table's own soundness: the first free byte, descriptor 16 and
// the limit. False when the free start cannot be trusted as a bound.
bool scantable(faults *f, uint32_t freestart) {
  uint32_t limit = dirlimit();
  bool ok = true;
  if (descaddr(DESC_LIMIT) > MEMTOP)
    note(f, 0, descpos(DESC_LIMIT), nullptr,
         "descriptor 19 (the limit) lies past the top of memory");
  if (freestart > limit) {
    note(f, 0, descpos(DESC_USED), nullptr,
         "descriptor 17 puts the first free byte at %05X, past the limit %05X", unsigned(freestart),
         unsigned(limit));
    ok = false;
  }
  if (freestart < descpos(NDESC)) {
    note(f, 0, descpos(DESC_USED), nullptr,
         "descriptor 17 puts the first free byte at %05X, inside the area table",
         unsigned(freestart));
    ok = false;
  }
  if (descaddr(16) != freestart)
    note(f, 0, descpos(16), nullptr,
         "descriptor 16 (the end of area 15) is %05X, the first free byte %05X",
         unsigned(descaddr(16)), unsigned(freestart));
  return ok;
}

// One area: its address, each entry, its end and its count.
void scanarea(faults *f, uint8_t area, uint32_t bound) {
  uint32_t p = areaat(area, bound);
  if (p == 0) {
    note(f, area, descpos(area), nullptr, "the area's address %05X lies outside the directory",
         unsigned(descaddr(area)));
    return;
  }
  entrywalk w;
  entrywalk_begin(&w, area, p, bound);
  uint32_t n = 0;
  int step;
  char name[ENTRY_NAMELEN + 1];
  while ((step = entrywalk_step(&w)) != WALK_END) {
    if (w.damage != nullptr) {
      entry_name(w.at, name);
      note(f, area, w.at, name, "%s", w.damage);
    }
    if (step == WALK_STOP) return;
    n++;
  }
  uint32_t next = descaddr(uint8_t(area + 1));
  if (w.at != next)
    note(f, area, w.at, nullptr, "the area's entries end at %05X, but area %u begins at %05X",
         unsigned(w.at), unsigned(area + 1), unsigned(next));
  uint16_t count = desccount(area);
  if (n != count)
    note(f, area, descpos(area) + 3, nullptr, "the area's count says %u entries, the walk finds %u",
         unsigned(count), unsigned(n));
}

}  // namespace

int16_t areabegin(uint8_t area, entrywalk *w) {
  if (area == 0 || area > 15) return -1;
  faults none{nullptr, 0, 0};
  uint32_t freestart = descaddr(DESC_USED) + 1;
  uint32_t bound = scantable(&none, freestart) ? freestart : dirlimit();
  uint32_t p = areaat(area, bound);
  if (p == 0) return -1;
  entrywalk_begin(w, area, p, bound);
  return 0;
}

int32_t dirscan(dirfault *out, uint32_t room) {
  faults f{out, out != nullptr ? room : 0, 0};
  uint32_t freestart = descaddr(DESC_USED) + 1;
  uint32_t bound = scantable(&f, freestart) ? freestart : dirlimit();
  for (uint8_t area = 1; area <= 15; area++) scanarea(&f, area, bound);
  return f.n;
}

int16_t dircheck() { return dirscan(nullptr, 0) == 0 ? 0 : -1; }
