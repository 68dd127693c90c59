// fileout.cpp: whole writes to files, and files that appear only when complete.
#include "device/fileout.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Moves p on and counts n down by what each write took, so a short write resumes at its first
// unwritten byte; n of 0 writes nothing and gives 0.
int fileout_all(int fd, const void *buf, size_t n) {
  const char *p = static_cast<const char *>(buf);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return -1;
    }
    p += w;
    n -= size_t(w);
  }
  return 0;
}

int fileout_mkdirs(char *dir) {
  // Starts past the first character, so the leading slash of an absolute path is never cut to an
  // empty name: "/a/b" makes "/a", then "/a/b".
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

int fileout_beside(const char *path, const void *buf, size_t n, mode_t mode, char *tmp,
                   size_t tmpn) {
  int w = snprintf(tmp, tmpn, "%s.new.%ld", path, long(getpid()));
  if (w < 0 || size_t(w) >= tmpn) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  int rc = fileout_all(fd, buf, n);
  if (close(fd) != 0) rc = -1;
  if (rc != 0) {
    // unlink may set errno itself, so the value of the failed step is kept for the caller's
    // message.
    int e = errno;
    unlink(tmp);
    errno = e;
  }
  return rc;
}
