// fifoout.cpp: waiting for a FIFO's reader without holding stops off.
#include "pixdev/fifoout.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pixdev/signals.h"

namespace {

// How often the FIFO is tried, and when the wait is said, in seconds.
constexpr double FIFO_TRY_S = 0.02;
constexpr double FIFO_SAY_S = 1.0;

}  // namespace

int fifoout_open(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISFIFO(st.st_mode)) return FIFOOUT_NOTFIFO;
  for (int tries = 1;; tries++) {
    // Without a reader a non-blocking open fails with ENXIO at once.
    int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      int fl = fcntl(fd, F_GETFL);
      if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
      }
      return fd;
    }
    if (errno != ENXIO && errno != EINTR) return -1;
    if (sig_waitstop(FIFO_TRY_S)) return FIFOOUT_STOPPED;
    if (tries == int(FIFO_SAY_S / FIFO_TRY_S))
      fprintf(stderr, "pixdev run: waiting for a reader on the FIFO %s\n", path);
  }
}
