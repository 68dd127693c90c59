// hostchan.cpp: the program's end of the host channel (hostchan.h).
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/internal.h"

namespace {

#define CHANSIG (SIGRTMIN + 3)

int chanfd = -2;  // -2: not looked for yet; -1: none
int holds = 0;    // hc_hold's and hc_recv's holds of the clock, nested
void (*notifyfn)() = nullptr;

// The fd named in $PIXDEV_CHAN, when it is a socket; kept open across exec.
int chan() {
  if (chanfd != -2) return chanfd;
  // Stored before the checks, so a failed lookup is remembered as "none" and the environment is
  // read only once.
  chanfd = -1;
  const char *e = getenv(HC_ENV);
  if (!e || !*e) return -1;
  char *end;
  errno = 0;
  long v = strtol(e, &end, 10);
  if (*end || errno || v < 3 || v > 1 << 20) return -1;
  struct stat st;
  if (fstat(int(v), &st) != 0 || !S_ISSOCK(st.st_mode)) return -1;
  chanfd = int(v);
  return chanfd;
}

void onchan(int) {
  // The signal can land between a failing call and its errno test, as in hc_recv's loop, so errno
  // is put back.
  int e = errno;
  if (notifyfn) notifyfn();
  errno = e;
}

}  // namespace

int hc_send(const void *p, uint32_t n) {
  int fd = chan();
  if (fd < 0 || n == 0 || n > HC_MAX) return -1;
  ssize_t w;
  do w = send(fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
  while (w < 0 && errno == EINTR);
  return w == ssize_t(n) ? 0 : -1;
}

int hc_recv(void *buf, uint32_t cap, bool wait) {
  int fd = chan();
  if (fd < 0 || cap < HC_MAX) return -1;
  if (wait) hc_hold(true);
  int rc;
  for (;;) {
    ssize_t r = recv(fd, buf, cap, MSG_DONTWAIT);
    if (r > 0) {
      rc = int(r);
      break;
    }
    if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
      rc = -1;
      break;
    }
    if (!wait) {
      rc = 0;
      break;
    }
    pollfd pf = {fd, POLLIN, 0};
    // The timeout bounds the delay when a stop request lands just after the test below and so does
    // not interrupt poll.
    poll(&pf, 1, 100);
    if (pixplat::stopreq) {
      // Releases the clock directly, leaving the holds count alone, so an outer hc_hold stays
      // balanced if stoppoint returns.
      pixplat::releaseclock();
      pixplat::stoppoint();
      pixplat::holdclock();
    }
  }
  if (wait) hc_hold(false);
  return rc;
}

void hc_hold(bool on) {
  // Only the outermost pair acts: on, on, off, off holds at 0 to 1 and releases at 1 to 0; a
  // surplus off is ignored.
  if (on && holds++ == 0) pixplat::holdclock();
  if (!on && holds > 0 && --holds == 0) pixplat::releaseclock();
}

void hc_notify(void (*fn)()) {
  int fd = chan();
  if (fd < 0) return;
  notifyfn = fn;
  // The handler comes before O_ASYNC, since an unhandled real-time signal ends the process.
  pixplat::sethandler(CHANSIG, onchan);
  fcntl(fd, F_SETOWN, getpid());
  fcntl(fd, F_SETSIG, CHANSIG);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC);
}

void hc_beforeexec() {
  if (chanfd < 0 || !notifyfn) return;
  // O_ASYNC belongs to the open socket and survives exec, but handlers do not: a packet arriving
  // then would kill the new program.
  fcntl(chanfd, F_SETFL, fcntl(chanfd, F_GETFL) & ~O_ASYNC);
  notifyfn = nullptr;
}
