// restore.cpp: the image kept before each run, the run's mark, and `pixdev restore`.
#include "pixdev/restore.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hostio/fileout.h"
#include "launcher/memdir.h"
#include "pixdev/imagefile.h"
#include "pixdev/pixdev.h"
#include "platform/plat.h"

namespace {

bool wassound = true;    // the directory before this run's first change
bool wasmarked = false;  // a run before this one did not end cleanly

void when(int64_t t, char out[32]) {
  time_t tt = time_t(t);
  tm lt;
  if (!localtime_r(&tt, &lt) || strftime(out, 32, "%Y-%m-%d %H:%M:%S", &lt) == 0)
    snprintf(out, 32, "at an unknown time");
}

// A name kept in the record, zero-ended whatever the page holds.
void name(const char *src, size_t n, char *out) {
  memcpy(out, src, n);
  out[n - 1] = 0;
  if (!out[0]) snprintf(out, n, "?");
}

// Writes buf as the whole file path through a temporary file beside it,
// synced and renamed into place, and syncs the folder: a process killed or a
// machine stopped at any point leaves the old file or the new one, never a
// mix. (The copy kept before each run is not synced: a sync costs a run 15
// to 70 ms of wall time on a disk, a third of a short headless run.) 0, or
// -1 with errno set.
int putsafely(const char *path, const void *buf, size_t n, mode_t mode) {
  char tmp[PATH_MAX + 64];
  if (fileout_beside(path, buf, n, mode, tmp, sizeof tmp) != 0) return -1;
  int fd = open(tmp, O_RDONLY | O_CLOEXEC);
  bool ok = fd >= 0 && fsync(fd) == 0;
  int e = errno;
  if (fd >= 0) close(fd);
  if (!ok || rename(tmp, path) != 0) {
    if (ok) e = errno;
    unlink(tmp);
    errno = e;
    return -1;
  }
  char dir[PATH_MAX];
  snprintf(dir, sizeof dir, "%s", path);
  if (char *slash = strrchr(dir, '/')) {
    *(slash == dir ? slash + 1 : slash) = 0;
    int d = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
      fsync(d);
      close(d);
    }
  }
  return 0;
}

// Reads n bytes at at of fd into buf. 0, or -1 (EIO at the file's end).
int preadall(int fd, uint8_t *buf, size_t n, off_t at) {
  while (n > 0) {
    ssize_t r = pread(fd, buf, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;
      return -1;
    }
    buf += r;
    n -= size_t(r);
    at += r;
  }
  return 0;
}

// Reads the whole image file open on fd into a fresh buffer (free it), or null.
uint8_t *readwhole(int fd) {
  auto *buf = static_cast<uint8_t *>(malloc(IMG_SIZE));
  if (buf && preadall(fd, buf, IMG_SIZE, 0) != 0) {
    free(buf);
    return nullptr;
  }
  return buf;
}

// Writes the image this process has mapped (the platform's memory and
// hardware page) whole into a new file beside kept, its blocks allocated
// first, and puts it in place as kept. Allocating first is what makes this
// cheap: the rename then finds no delayed allocation to flush, and writing
// from the mapping moves the image once. 0, or -1 with errno set (EIO when
// the image's file was cut short meanwhile) and no temporary file left
// behind.
int keepcopy(const char *kept, mode_t mode) {
  const fileout_part image[2] = {{plat_mem(), IMG_MEMSIZE}, {plat_hw(), IMG_HWSIZE}};
  char tmp[PATH_MAX + 64];
  if (fileout_besideparts(kept, image, 2, mode, tmp, sizeof tmp) != 0) return -1;
  // The mapping read zero pages if the file was cut short: no copy of the image.
  int e = plat_lost() ? EIO : rename(tmp, kept) != 0 ? errno : 0;
  if (e != 0) {
    unlink(tmp);
    errno = e;
    return -1;
  }
  return 0;
}

// Where the kept copy's own mark is, and the 4 KiB block that holds it.
constexpr uint32_t KEPTMARK = IMG_MEMSIZE + offsetof(hwpage, run) + offsetof(hwrun, mark);
constexpr uint32_t BLOCK = 4096;
constexpr uint32_t MARKBLOCK = KEPTMARK / BLOCK * BLOCK;
static_assert(IMG_SIZE % BLOCK == 0 && IMG_MEMSIZE % BLOCK == 0, "whole blocks");

// Brings the copy kept from an earlier run up to the image open on fd, in
// place: only the blocks that differ are written, a few as a rule (a run
// changes the clock's words and the pages it used), where a whole new copy
// costs a run's start more than the rest of it and the disk 1.3 MB a run.
// Both are read a chunk at a time into one small buffer each, so that the
// comparison touches no fresh page of memory (a page fault costs more than
// reading the page). While it is being written the copy carries
// KEPT_PARTIAL in its own run mark, written first and cleared by the block
// written last, so that a pixdev killed midway leaves a copy that `pixdev
// restore` refuses rather than a mix. (A machine that stops before the
// blocks reach the disk may leave one, as it may leave the image itself:
// the copy goes without a sync, a wait of 15 to 70 ms.) Only a lone regular
// file of the image's size is written to; anything else gets a whole new
// copy. 0, or -1 (the caller makes the whole copy).
int keepinplace(const char *kept, int fd, mode_t mode) {
  int k = open(kept, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (k < 0) return -1;
  struct stat st;
  bool ok = fstat(k, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
            st.st_size == off_t(IMG_SIZE);
  if (ok && (st.st_mode & 0777) != mode) ok = fchmod(k, mode) == 0;
  constexpr uint32_t CHUNK = 8 * BLOCK;
  static uint8_t was[CHUNK], now[CHUNK];
  bool marked = false;
  for (uint32_t at = 0; ok && at < IMG_SIZE; at += CHUNK) {
    ok = preadall(k, was, CHUNK, at) == 0 && preadall(fd, now, CHUNK, at) == 0;
    for (uint32_t b = 0; ok && b < CHUNK; b += BLOCK) {
      if (at + b == MARKBLOCK || memcmp(was + b, now + b, BLOCK) == 0) continue;
      if (!marked) ok = fileout_at(k, &KEPT_PARTIAL, sizeof KEPT_PARTIAL, KEPTMARK) == 0;
      marked = true;
      ok = ok && fileout_at(k, now + b, BLOCK, at + b) == 0;
    }
  }
  // The mark's block last, written or not.
  ok = ok && preadall(k, was, BLOCK, MARKBLOCK) == 0 && preadall(fd, now, BLOCK, MARKBLOCK) == 0;
  if (ok && (marked || memcmp(was, now, BLOCK) != 0))
    ok = fileout_at(k, now, BLOCK, MARKBLOCK) == 0;
  close(k);
  return ok ? 0 : -1;
}

}  // namespace

namespace {

// Whether a run holds the image now: its mark then means "under way", not
// "cut off".
bool held(const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return busy;
}

void notice(const char *path, const hwpage *hw) {
  char t[32], prog[64];
  when(hw->run.started, t);
  name(hw->run.program, sizeof prog, prog);
  const char *dir = dircheck() == 0 ? "sound" : "damaged (pixdev dir shows where)";
  if (hw->run.keptfrom)
    fprintf(stderr,
            "pixdev: the run of %s begun %s did not end cleanly; the memory directory "
            "is %s; `pixdev restore --image %s` puts back the image as it was before it\n",
            prog, t, dir, path);
  else
    fprintf(stderr,
            "pixdev: the run of %s begun %s did not end cleanly; the memory directory "
            "is %s; no copy from before it is kept (pixdev reset makes a fresh image)\n",
            prog, t, dir);
}

}  // namespace

int restore_keptpath(const char *path, char *out, size_t n) {
  int w = snprintf(out, n, "%s.before", path);
  return w < 0 || size_t(w) >= n ? -1 : 0;
}

void restore_notice(const char *path, const hwpage *hw) {
  if (hw->run.mark != MARK_UNDERWAY || held(path)) return;
  notice(path, hw);
}

int restore_beforerun(const char *path, int lockfd, hwpage *hw, const char *program) {
  wassound = dircheck() == 0;
  bool standing = wasmarked = hw->run.mark == MARK_UNDERWAY;
  if (standing) {
    notice(path, hw);  // this process holds the lock: no probe
  } else {
    char kept[PATH_MAX + 16] = "";
    bool named = restore_keptpath(path, kept, sizeof kept) == 0;
    if (!named) errno = ENAMETOOLONG;
    struct stat st;
    mode_t mode = fstat(lockfd, &st) == 0 ? st.st_mode & 0777 : 0644;
    bool ok = named && (keepinplace(kept, lockfd, mode) == 0 || keepcopy(kept, mode) == 0);
    if (!ok) {
      fprintf(stderr, "pixdev run: cannot keep the image as it was in %s: %s; nothing was run\n",
              kept, strerror(errno));
      return -1;
    }
    snprintf(hw->run.keptprogram, sizeof hw->run.keptprogram, "%s", program);
  }
  hw->run.pid = uint32_t(getpid());
  hw->run.started = int64_t(time(nullptr));
  snprintf(hw->run.program, sizeof hw->run.program, "%s", program);
  hw->run.mark = MARK_UNDERWAY;
  if (!standing) hw->run.keptfrom = hw->run.started;
  return 0;
}

void restore_afterrun(const char *path, hwpage *hw) {
  // A directory damaged before the run, by nothing pixdev saw cut off (a
  // hand-edited image), is no news of this run's.
  if (dircheck() == 0 || (!wassound && !wasmarked)) {
    hw->run.mark = 0;
    return;
  }
  if (wasmarked && !wassound) return;  // said at the start
  fprintf(stderr,
          "pixdev: the run left the memory directory damaged (pixdev dir shows where); "
          "`pixdev restore --image %s` puts back the image as it was before it\n",
          path);
}

int pixdev_restore(int argc, char **argv) {
  const char *opt;
  if (int rc = pixdev_imagearg(argc, argv, "restore", &opt); rc != 0) return rc;
  char path[PATH_MAX], kept[PATH_MAX + 16], err[2 * PATH_MAX];
  if (int rc = pixdev_imagepath(opt, path, sizeof path); rc != 0) return rc;
  if (restore_keptpath(path, kept, sizeof kept) != 0) {
    fprintf(stderr, "pixdev restore: the device image's path is too long\n");
    return PIXDEV_USAGE;
  }
  int k = open(kept, O_RDONLY | O_CLOEXEC);
  if (k < 0 || img_check(k, kept, err, sizeof err) != 0) {
    fprintf(stderr, "pixdev restore: no image from before a run is kept beside %s (%s)\n", path,
            k < 0 ? strerror(errno) : err);
    if (k >= 0) close(k);
    return 1;
  }
  uint8_t *buf = readwhole(k);
  close(k);
  if (!buf) {
    fprintf(stderr, "pixdev restore: %s: cannot read\n", kept);
    return 1;
  }
  uint32_t keptmark;
  memcpy(&keptmark, buf + KEPTMARK, sizeof keptmark);
  if (keptmark == KEPT_PARTIAL) {  // pixdev stopped while it wrote it; the run never began
    fprintf(stderr,
            "pixdev restore: the copy beside %s was cut off while it was being made, before "
            "its run began; %s itself is as that run found it\n",
            path, path);
    free(buf);
    return 1;
  }
  // The file there now is what a run would hold: refused while one does.
  int cur = open(path, O_RDONLY | O_CLOEXEC);
  hwrun rec{};
  if (cur >= 0) {
    if (flock(cur, LOCK_EX | LOCK_NB) != 0) {
      fprintf(stderr, "pixdev: %s is in use by another run\n", path);
      close(cur);
      free(buf);
      return PIXDEV_INUSE;
    }
    if (pread(cur, &rec, sizeof rec, off_t(IMG_MEMSIZE + offsetof(hwpage, run))) !=
        ssize_t(sizeof rec))
      rec = hwrun{};
  }
  int rc = putsafely(path, buf, IMG_SIZE, 0644);
  int e = errno;
  if (cur >= 0) close(cur);
  free(buf);
  if (rc != 0) {
    fprintf(stderr, "pixdev restore: cannot put %s back: %s\n", path, strerror(e));
    return 1;
  }
  if (rec.keptfrom) {
    char t[32], prog[64];
    when(rec.keptfrom, t);
    name(rec.keptprogram, sizeof prog, prog);
    printf("%s is back as it was before the run of %s begun %s\n", path, prog, t);
  } else {
    printf("%s is back as it was before the last run\n", path);
  }
  return 0;
}
