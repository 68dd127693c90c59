// fileout.cpp: whole writes to files, and files that appear only when complete.
#include "hostio/fileout.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes all n bytes of buf to fd: at at, or at the file position when at is
// negative.
int writeall(int fd, const void *buf, size_t n, off_t at) {
  const char *p = static_cast<const char *>(buf);
  while (n > 0) {
    ssize_t w = at < 0 ? write(fd, p, n) : pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return -1;
    }
    p += w;
    n -= size_t(w);
    if (at >= 0) at += w;
  }
  return 0;
}

}  // namespace

int fileout_all(int fd, const void *buf, size_t n) { return writeall(fd, buf, n, -1); }

int fileout_at(int fd, const void *buf, size_t n, off_t at) { return writeall(fd, buf, n, at); }

int fileout_mkdirs(char *dir) {
  for (char *p = dir + 1; *p; p++) {
    if (*p != '/') continue;
    *p = 0;
    int rc = mkdir(dir, 0755);
    *p = '/';
    if (rc != 0 && errno != EEXIST) return -1;
  }
  if (mkdir(dir, 0755) != 0 && errno != EEXIST) return -1;
  struct stat sb;
  return (stat(dir, &sb) == 0 && S_ISDIR(sb.st_mode)) ? 0 : -1;
}

namespace {

// Creates a new temporary file beside path, never opening one that exists.
// Its fd, or -1.
int newtemp(const char *path, mode_t mode, char *tmp, size_t tmpn) {
  for (int k = 0; k < 100; k++) {
    int w = k == 0 ? snprintf(tmp, tmpn, "%s.new.%ld", path, long(getpid()))
                   : snprintf(tmp, tmpn, "%s.new.%ld.%d", path, long(getpid()), k);
    if (w < 0 || size_t(w) >= tmpn) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes the parts into fd one after another, the file's blocks allocated
// first. 0, or -1 with errno set.
int fill(int fd, const fileout_part *parts, int nparts) {
  size_t n = 0;
  for (int i = 0; i < nparts; i++) n += parts[i].n;
  if (n > 0) {
    int e = posix_fallocate(fd, 0, off_t(n));
    // A file system that cannot allocate ahead still gets every byte written.
    if (e != 0 && e != EOPNOTSUPP && e != EINVAL) {
      errno = e;
      return -1;
    }
  }
  for (int i = 0; i < nparts; i++)
    if (fileout_all(fd, parts[i].buf, parts[i].n) != 0) return -1;
  return 0;
}

// The temporary file written and closed; on failure removed, errno kept.
int writetemp(int fd, const char *tmp, const fileout_part *parts, int nparts) {
  int rc = fill(fd, parts, nparts);
  int e = errno;
  if (close(fd) != 0 && rc == 0) {
    rc = -1;
    e = errno;
  }
  if (rc != 0) {
    unlink(tmp);
    errno = e;
  }
  return rc;
}

// The directory part of path, with its slash ("" when there is none).
size_t dirlen(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? size_t(slash - path) + 1 : 0;
}

// Into a device or a FIFO: opened as it is, written, never truncated or replaced.
int straight(const char *path, const void *buf, size_t n) {
  int fd = open(path, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = fileout_all(fd, buf, n);
  int e = errno;
  if (close(fd) != 0 && rc == 0) return -1;
  errno = e;
  return rc;
}

// A new or regular file: a complete temporary file renamed over it.
int replace(const char *path, const void *buf, size_t n, mode_t mode, const struct stat *old) {
  char tmp[PATH_MAX + 32];
  int fd = newtemp(path, mode, tmp, sizeof tmp);
  if (fd < 0) return -1;
  if (old && fchmod(fd, old->st_mode & 07777) != 0) {
    int e = errno;
    close(fd);
    unlink(tmp);
    errno = e;
    return -1;
  }
  fileout_part whole = {buf, n};
  if (writetemp(fd, tmp, &whole, 1) != 0) return -1;
  if (rename(tmp, path) != 0) {
    int e = errno;
    unlink(tmp);
    errno = e;
    return -1;
  }
  return 0;
}

}  // namespace

int fileout_beside(const char *path, const void *buf, size_t n, mode_t mode, char *tmp,
                   size_t tmpn) {
  fileout_part whole = {buf, n};
  return fileout_besideparts(path, &whole, 1, mode, tmp, tmpn);
}

int fileout_besideparts(const char *path, const fileout_part *parts, int nparts, mode_t mode,
                        char *tmp, size_t tmpn) {
  int fd = newtemp(path, mode, tmp, tmpn);
  if (fd < 0) return -1;
  return writetemp(fd, tmp, parts, nparts);
}

int fileout_resolve(const char *path, char *out, size_t n) {
  char cur[PATH_MAX], link[PATH_MAX];
  if (snprintf(cur, sizeof cur, "%s", path) >= int(sizeof cur)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  for (int hops = 0;; hops++) {
    struct stat st;
    if (lstat(cur, &st) != 0 || !S_ISLNK(st.st_mode)) break;  // the end of the chain
    if (hops == 40) {
      errno = ELOOP;
      return -1;
    }
    ssize_t k = readlink(cur, link, sizeof link - 1);
    if (k < 0) return -1;
    link[k] = 0;
    // A relative link is read from the folder the link lies in.
    size_t d = link[0] == '/' ? 0 : dirlen(cur);
    if (d + size_t(k) >= sizeof cur) {
      errno = ENAMETOOLONG;
      return -1;
    }
    memmove(cur + d, link, size_t(k) + 1);
  }
  if (snprintf(out, n, "%s", cur) >= int(n)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return 0;
}

int fileout_write(const char *path, const void *buf, size_t n, mode_t mode) {
  char real[PATH_MAX];
  if (fileout_resolve(path, real, sizeof real) != 0) return -1;
  struct stat st;
  if (lstat(real, &st) != 0) {
    if (errno != ENOENT) return -1;
    return replace(real, buf, n, mode, nullptr);
  }
  if (S_ISREG(st.st_mode)) return replace(real, buf, n, mode, &st);
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return straight(real, buf, n);
  errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  return -1;
}
