// image.cpp: finding, creating and checking device image files.
#include "device/image.h"

#include "hostio/fileout.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void putle16(uint8_t *m, uint32_t lin, uint16_t v) {
  m[lin] = uint8_t(v);
  m[lin + 1] = uint8_t(v >> 8);
}

void setvector(uint8_t *m, uint8_t n, uint16_t off) {
  // A vector takes four bytes, the offset before the segment: vector 0x53 has its offset at 0x14C
  // and its segment at 0x14E.
  putle16(m, 4u * n, off);
  putle16(m, 4u * n + 2, ROMSEG);
}

// Area descriptor n of the table at `table`: address lin, entry count 0.
void setdesc(uint8_t *m, uint32_t table, int n, uint32_t lin) {
  // A descriptor takes five bytes, and those above 16 lie one byte further on: number 16 fills
  // bytes 80 to 84 of the table, number 17 starts at 86. Byte 85 belongs to neither.
  uint32_t at = table + 5u * uint32_t(n) + (n > 16 ? 1u : 0u);
  // The address is split so that b * 4096 plus the word gives lin again. For 0x21D90, b is 0x20
  // and the word 0x1D90; for 0x9FFFF they are 0x90 and 0xFFFF. The rest stays below 0x10000, so it
  // fits the word.
  uint8_t b = uint8_t((lin >> 12) & 0xF0);  // B keeps a multiple of 16: W holds the rest
  putle16(m, at, uint16_t(lin - uint32_t(b) * 4096u));
  m[at + 2] = b;
  putle16(m, at + 3, 0);
}

void factoryvectors(uint8_t *mem) {
  // Every vector gets the bare return first; the lines below then overwrite the few that have a
  // handler, so this loop has to run before them.
  for (int n = 0; n < 256; n++) setvector(mem, uint8_t(n), ROM_IRET);
  setvector(mem, 0xFF, ROM_SYSCALL);
  setvector(mem, 0x53, ROM_TICK);
  setvector(mem, 0x02, ROM_TICK);
  setvector(mem, 0x09, ROM_KEYB);
  setvector(mem, 0x4A, ROM_KEYB2);
}

void factoryports(hwpage *hw) {
  hw->port[2] = 0xC3;
  hw->port[4] = 0x04;
  hw->port[5] = 0x00;
  hw->port[6] = 0xA2;
  // The low 16 bits of LIN_SCREEN (0x1A200), so the panel shows screen plane 0.
  hw->dispstart = 0xA200;
}

}  // namespace

// Leaves panelmode alone: img_newrun works that out from the ports set here.
void img_boot(uint8_t *mem, hwpage *hw) {
  factoryvectors(mem);
  factoryports(hw);
}

void img_fresh(uint8_t *mem, hwpage *hw) {
  memset(mem, 0, IMG_MEMSIZE);
  factoryvectors(mem);

  putle16(mem, LIN_DIRBASE, FRESH_DIRBASE);
  mem[LIN_CONTRAST] = FRESH_CONTRAST;
  // The table starts at 0x21D20 and its last descriptor, 19, fills 0x21D80 to 0x21D84, which keeps
  // it below FRESH_AREAS (0x21D90).
  uint32_t table = (uint32_t(FRESH_DIRBASE) + 0x1D2u) * 16u;
  // The sixteen areas hold no entries, so they can all share one address.
  for (int n = 1; n <= 16; n++) setdesc(mem, table, n, FRESH_AREAS);
  setdesc(mem, table, 17, FRESH_AREAS - 1);
  setdesc(mem, table, 18, FRESH_AREAS);
  setdesc(mem, table, 19, FRESH_LIMIT);

  // Also clears what img_newrun leaves as it is, such as variant, runflags, starts and the run
  // record. It must come before the magic and the settings below, which it would wipe.
  memset(hw, 0, sizeof *hw);
  memcpy(hw->magic, IMG_MAGIC, sizeof IMG_MAGIC);
  hw->version = IMG_VERSION;
  hw->size = IMG_SIZE;
  hw->clockmode = CLOCK_VIRTUAL;
  hw->speed = 1000;
  // An hour is 360000 hundredths of a second, so this is 2880000.
  hw->todstart = 8u * 360000u;  // 08:00:00.00
  factoryports(hw);
  // Comes after factoryports because it reads ports 2 and 4 to choose panelmode; the factory
  // values 0xC3 and 0x04 give PANEL_TEXT.
  img_newrun(hw);
}

void img_setkey(hwpage *hw, uint8_t row, uint8_t col, bool down) {
  // Keeps the row inside keyrow[16] and the shift below within bits 6 to 1: column 1 is 0x40,
  // column 6 is 0x02.
  if (row > 15 || col < 1 || col > 6) return;  // no such key
  uint8_t bit = uint8_t(1u << (7 - col));
  if (down)
    hw->keyrow[row] |= bit;
  else
    hw->keyrow[row] &= uint8_t(~bit);
}

// Resets field by field rather than clearing the page, because clockmode, speed, todstart,
// variant, runflags and starts must outlast a run. A new field that belongs to one run needs its
// own line here.
void img_newrun(hwpage *hw) {
  hw->now = 0;
  hw->nexttick = TICK_NS;
  hw->ticks = 0;
  hw->paused = 0;
  hw->randfixed = 0;
  memset(hw->keyrow, 0, sizeof hw->keyrow);
  // Port latches outlast a run, so the mode is derived from them again; grey needs both values,
  // and any other pair means text.
  hw->panelmode = (hw->port[4] == 0x02 && hw->port[2] == 0xDB) ? PANEL_GREY : PANEL_TEXT;
  hw->newest = 0;
  memset(hw->sample, 0, sizeof hw->sample);
  memset(hw->blend, 255, sizeof hw->blend);
  hw->blendseq = 0;
  memset(hw->program, 0, sizeof hw->program);
  hw->state = PROG_NONE;
  hw->status = 0;
  hw->until = 0;
  hw->stopped = 0;
  hw->crcvalid = 0;
  hw->reporterr = 0;
  hw->lastcrc = 0;
  hw->strayisr = 0;
  hw->report[0] = 0;
  // The counts alone empty the key script; old entries stay in keys[] but lie beyond nkeys.
  // Snapshots and dumps are emptied the same way.
  hw->nkeys = hw->keynext = 0;
  hw->nsnaps = 0;
  hw->inspect = 0;
  hw->frames = 0;
  memset(hw->lastplanes, 0, sizeof hw->lastplanes);
  hw->ndumps = 0;
}

int img_defaultpath(char *buf, size_t n) {
  const char *env = getenv("PIXDEV_IMAGE");
  int k;
  // A variable that is set but empty counts as unset, here and in the two cases below.
  if (env && *env) {
    k = snprintf(buf, n, "%s", env);
  } else if (const char *st = getenv("XDG_STATE_HOME"); st && *st) {
    k = snprintf(buf, n, "%s/pixdev/device.img", st);
  } else if (const char *home = getenv("HOME"); home && *home) {
    k = snprintf(buf, n, "%s/.local/state/pixdev/device.img", home);
  } else {
    return -1;
  }
  // snprintf returns the length the whole path needs, so k equal to n already means that the end
  // was cut off.
  return (k < 0 || size_t(k) >= n) ? -1 : 0;
}

namespace {

// Creates each missing directory above path.
// Makes the folders above path; a failure shows when the file is opened.
void makeparents(const char *path) {
  char dir[4096];
  snprintf(dir, sizeof dir, "%s", path);
  char *slash = strrchr(dir, '/');
  // Without a slash the file lies in the current folder, and with only a leading one in the root;
  // neither has a folder to make.
  if (slash == nullptr || slash == dir) return;
  *slash = 0;
  fileout_mkdirs(dir);
}

// Writes a fresh image into a new temporary file beside path; returns its
// name in tmp, or -1.
int writefresh(const char *path, char *tmp, size_t tmpn, char *err, size_t errn) {
  // Zeroed at allocation because img_fresh clears only sizeof(hwpage) of the hardware page's 256
  // KiB; the spare room after it must reach the file as zeros too.
  uint8_t *buf = static_cast<uint8_t *>(calloc(1, IMG_SIZE));
  if (!buf) {
    snprintf(err, errn, "%s: out of memory", path);
    return -1;
  }
  img_fresh(buf, reinterpret_cast<hwpage *>(buf + IMG_MEMSIZE));
  // Must come first, since the temporary file is created in the same folder as path. Being there
  // also keeps it on one file system with path, as link and rename require.
  makeparents(path);
  int rc = fileout_beside(path, buf, IMG_SIZE, 0644, tmp, tmpn);
  if (rc != 0 && (errno == ENOSPC || errno == EDQUOT))
    snprintf(err, errn, "%s: the disk cannot hold a fresh image (%u bytes)", path,
             unsigned(IMG_SIZE));
  else if (rc != 0)
    snprintf(err, errn, "%s: cannot write a fresh image: %s", path, strerror(errno));
  free(buf);
  return rc;
}

}  // namespace

int img_check(int fd, const char *path, char *err, size_t errn) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    snprintf(err, errn, "%s: %s", path, strerror(errno));
    return -1;
  }
  // The size is tested before anything is read: 0x100000 + 0x40000 makes 1310720 bytes exactly.
  if (!S_ISREG(st.st_mode) || st.st_size != off_t(IMG_SIZE)) {
    snprintf(err, errn,
             "%s: not a device image (%lld bytes, an image has %u); "
             "left as it is (pixdev reset --force puts a fresh image in its place)",
             path, (long long)st.st_size, unsigned(IMG_SIZE));
    return -1;
  }
  char head[16];
  // Reads the first 16 bytes of the hardware page, which hold magic at 0, version at 8 and size at
  // 12. pread leaves the file offset of the caller's fd where it was.
  if (pread(fd, head, sizeof head, IMG_MEMSIZE) != ssize_t(sizeof head) ||
      memcmp(head, IMG_MAGIC, sizeof IMG_MAGIC) != 0) {
    snprintf(err, errn,
             "%s: not a device image (no hardware page); "
             "left as it is (pixdev reset --force puts a fresh image in its place)",
             path);
    return -1;
  }
  uint32_t version;
  memcpy(&version, head + 8, 4);
  if (version != IMG_VERSION) {
    snprintf(err, errn,
             "%s: device image of version %u, this device reads version %u; "
             "left as it is (pixdev reset makes a fresh one)",
             path, version, IMG_VERSION);
    return -1;
  }
  return 0;
}

namespace {

// Gives an image with holes (a sparse file, made elsewhere) its blocks, so
// that no write to its mapping can meet a full disk (which the mapping
// reports as SIGBUS). 0, or -1 with the reason in err.
int allocated(int fd, const char *path, char *err, size_t errn) {
  struct stat st;
  // st_blocks counts units of 512 bytes, so an image without holes has at least 2560 of them and
  // needs no more work.
  if (fstat(fd, &st) == 0 && off_t(st.st_blocks) * 512 >= off_t(IMG_SIZE)) return 0;
  int e = posix_fallocate(fd, 0, off_t(IMG_SIZE));
  // posix_fallocate returns its error instead of setting errno. EOPNOTSUPP and EINVAL are what a
  // file system that cannot reserve space answers, and the image is then accepted as it is.
  if (e == 0 || e == EOPNOTSUPP || e == EINVAL) return 0;
  snprintf(err, errn,
           "%s: the disk cannot hold the whole image (%u bytes): %s; "
           "left as it is",
           path, unsigned(IMG_SIZE), strerror(e));
  return -1;
}

}  // namespace

int img_open(const char *path, char *err, size_t errn) {
  int fd = open(path, O_RDWR | O_CLOEXEC);
  // Only a missing file leads to a fresh image; any other failure, such as a denied permission,
  // goes on to the message below.
  if (fd < 0 && errno == ENOENT) {
    char tmp[4200];
    if (writefresh(path, tmp, sizeof tmp, err, errn) != 0) return -1;
    // link() never replaces: if another process made the image first, use that one.
    if (link(tmp, path) != 0 && errno != EEXIST) {
      snprintf(err, errn, "%s: cannot create: %s", path, strerror(errno));
      unlink(tmp);
      return -1;
    }
    unlink(tmp);
    // Opened by name, so this gets whichever image won the name, ours or another process's. The
    // checks below then apply to it as to an older file.
    fd = open(path, O_RDWR | O_CLOEXEC);
  }
  if (fd < 0) {
    snprintf(err, errn, "%s: %s", path, strerror(errno));
    return -1;
  }
  if (img_check(fd, path, err, errn) != 0 || allocated(fd, path, err, errn) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int img_openread(const char *path, char *err, size_t errn) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    snprintf(err, errn, "%s: %s", path, strerror(errno));
    return -1;
  }
  if (img_check(fd, path, err, errn) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int img_what(const char *path, char *err, size_t errn) {
  struct stat st;
  if (lstat(path, &st) != 0) {
    if (errno == ENOENT) return 0;
    snprintf(err, errn, "%s: %s", path, strerror(errno));
    return -1;
  }
  // lstat comes first so that a link to nothing is reported as an error and not as an empty place;
  // stat then refills st with the link's target for the tests below.
  if (S_ISLNK(st.st_mode) && stat(path, &st) != 0) {
    snprintf(err, errn, "%s: %s", path, strerror(errno));
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    snprintf(err, errn, "%s: not a regular file; left as it is", path);
    return -1;
  }
  char head[8];
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  // The version is not compared, so an image that img_check refuses for its version still counts
  // as one here.
  bool image = fd >= 0 && st.st_size == off_t(IMG_SIZE) &&
               pread(fd, head, sizeof head, IMG_MEMSIZE) == ssize_t(sizeof head) &&
               memcmp(head, IMG_MAGIC, sizeof IMG_MAGIC) == 0;
  if (fd >= 0) close(fd);
  if (!image)
    snprintf(err, errn, "%s: not a device image (%lld bytes, an image has %u); left as it is", path,
             (long long)st.st_size, unsigned(IMG_SIZE));
  return image ? 1 : -1;
}

namespace {

void inuse(const char *path, char *err, size_t errn) {
  snprintf(err, errn, "%s is in use by another run", path);
}

// Takes the run lock on fd without waiting: 0, IMG_INUSE, or -1.
int takerunlock(int fd, const char *path, char *err, size_t errn) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      inuse(path, err, errn);
      return IMG_INUSE;
    }
    snprintf(err, errn, "%s: cannot lock: %s", path, strerror(errno));
    return -1;
  }
  return 0;
}

// Whether path still names the file open on fd (a reset renames a new one in).
bool stillnamed(int fd, const char *path) {
  // An inode number is unique only within its device, so both must match.
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int img_lockrun(const char *path, char *err, size_t errn) {
  for (int tries = 0; tries < 100; tries++) {
    int fd = img_open(path, err, errn);
    if (fd < 0) return -1;
    int rc = takerunlock(fd, path, err, errn);
    if (rc != 0) {
      close(fd);
      return rc;
    }
    // Has to be tested with the lock held: an answer from before it could be outdated by a reset
    // that finished in between.
    if (stillnamed(fd, path)) return fd;
    close(fd);  // replaced between the open and the lock: lock the new one
  }
  snprintf(err, errn, "%s: keeps being replaced; not locked", path);
  return -1;
}

int img_reset(const char *path, char *err, size_t errn) {
  // The file there now, image or not, is what a run would hold.
  int old = open(path, O_RDONLY | O_CLOEXEC);
  if (old >= 0) {
    int rc = takerunlock(old, path, err, errn);
    // Returns before anything is written, so an image in use stays untouched and IMG_INUSE reaches
    // the caller.
    if (rc != 0) {
      close(old);
      return rc;
    }
  }
  char tmp[4200];
  int rc = writefresh(path, tmp, sizeof tmp, err, errn);
  if (rc == 0 && rename(tmp, path) != 0) {
    snprintf(err, errn, "%s: cannot replace: %s", path, strerror(errno));
    unlink(tmp);
    rc = -1;
  }
  // Closing old drops the lock, so it waits until the rename is done; until then another run that
  // opened the old file cannot lock it.
  if (old >= 0) close(old);
  return rc;
}
