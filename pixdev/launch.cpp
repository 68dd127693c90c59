// launch.cpp: the program a run starts, and its start by a real exec.
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "launcher/handover.h"
#include "platform/hostchan.h"
#include "pixdev/pixdev.h"
#include "pixdev/run.h"
#include "pixdev/signals.h"

namespace {
int chanpair[2] = {-1, -1};  // [0] pixdev's end of the host channel, [1] the program's
}  // namespace

int run_channel() {
  if (chanpair[0] < 0 && socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, chanpair) != 0) {
    chanpair[0] = chanpair[1] = -1;
    return -1;
  }
  return chanpair[0];
}

namespace {

// argv[0] A:\NAME.EXE for a host executable given with --exec.
void execname(const char *exec, launch *l) {
  const char *base = strrchr(exec, '/');
  base = base ? base + 1 : exec;
  int k = snprintf(l->argv0, sizeof l->argv0, "A:\\");
  for (const char *p = base; *p && size_t(k) + 5 < sizeof l->argv0; p++)
    l->argv0[k++] = char(toupper(static_cast<unsigned char>(*p)));
  snprintf(l->argv0 + k, sizeof l->argv0 - size_t(k), ".EXE");
  snprintf(l->host, sizeof l->host, "%s", exec);
}

// Installs the chunk file and puts its hand-over block in argument 1.
// Ctrl-C waits until the directory change is whole.
int installchunk(const runopts &o, launch *l) {
  uint8_t block[6];
  sigset_t quit, old;
  sigemptyset(&quit);
  sigaddset(&quit, SIGINT);
  sigaddset(&quit, SIGTERM);
  sigaddset(&quit, SIGHUP);
  sigprocmask(SIG_BLOCK, &quit, &old);
  int rc = run_install(o, block);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (rc != 0) return -1;
  handover_encode(block, l->arg1);
  l->hasarg1 = true;
  return 0;
}

}  // namespace

// Where an installed pixdev keeps the device programs, from its own folder:
// the build defines it from the install layout (bin/ and libexec/pix/).
#ifndef PIX_LIBEXEC_REL
#define PIX_LIBEXEC_REL "../libexec/pix"
#endif

namespace {

// pixdev's own file: the path it was started by when that is absolute and
// names the file itself (no link), as the kernel handed it over with the
// arguments; else what /proc says, a lookup that cost a short run's start
// 30 to 40 us.
int selfpath(char *self, size_t n) {
  const char *given = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
  struct stat st;
  if (given && given[0] == '/' && strlen(given) < n && lstat(given, &st) == 0 &&
      S_ISREG(st.st_mode)) {
    snprintf(self, n, "%s", given);
    return 0;
  }
  ssize_t k = readlink("/proc/self/exe", self, n - 1);
  if (k <= 0) return -1;
  self[k] = 0;
  return 0;
}

}  // namespace

int pixdev_beside(const char *name, char *out, size_t n) {
  char self[PATH_MAX];
  if (selfpath(self, sizeof self) != 0) return -1;
  char *slash = strrchr(self, '/');
  if (!slash) return -1;
  *slash = 0;
  // In the build tree the programs are beside pixdev; installed, in the
  // private folder. With neither there, the path beside pixdev is the one
  // given, for the message that names it.
  int w = snprintf(out, n, "%s/%s", self, name);
  if (w < 0 || size_t(w) >= n) return -1;
  if (access(out, X_OK) == 0) return 0;
  char priv[PATH_MAX];
  w = snprintf(priv, sizeof priv, "%s/" PIX_LIBEXEC_REL "/%s", self, name);
  if (w >= 0 && size_t(w) < sizeof priv && size_t(w) < n && access(priv, X_OK) == 0)
    snprintf(out, n, "%s", priv);
  return 0;
}

int run_prepare(const runopts &o, const char *image, launch *l) {
  l->hasarg1 = false;
  snprintf(l->image, sizeof l->image, "%s", image);
  if (o.exec) {
    execname(o.exec, l);
  } else if (strcmp(o.program, "launcher") == 0) {
    snprintf(l->argv0, sizeof l->argv0, "A:\\LAUNCHER.EXE");
    if (pixdev_beside("launcher", l->host, sizeof l->host) != 0) return -1;
  } else {
    snprintf(l->argv0, sizeof l->argv0, "A:\\PIXVM.EXE");
    if (pixdev_beside("PIXVM", l->host, sizeof l->host) != 0) return -1;
    if (strcmp(o.program, "PIXVM") != 0 && installchunk(o, l) != 0) return -1;
  }
  if (access(l->host, X_OK) != 0) {
    fprintf(stderr, "pixdev run: %s is not built (%s)\n", l->argv0, l->host);
    return -1;
  }
  return 0;
}

pid_t run_spawn(const launch &l, const sigset_t *oldmask, const runio *io) {
  // Everything the child needs is made here: it shares this process's
  // memory until its exec (vfork: no copy of pixdev's page tables, the
  // dearest part of a short run's start), so it only makes system calls.
  std::vector<char *> env;
  std::string imagevar = std::string("PIXDEV_IMAGE=") + l.image;
  run_channel();
  std::string chanvar = std::string(HC_ENV) + "=" + std::to_string(chanpair[1]);
  for (char **e = environ; *e; e++)
    if (strncmp(*e, "PIXDEV_IMAGE=", 13) != 0 && strncmp(*e, "PIXDEV_CHAN=", 12) != 0)
      env.push_back(*e);
  env.push_back(imagevar.data());
  if (chanpair[1] >= 0) env.push_back(chanvar.data());
  env.push_back(nullptr);
  char *argv[3] = {const_cast<char *>(l.argv0), l.hasarg1 ? const_cast<char *>(l.arg1) : nullptr,
                   nullptr};
  sigset_t all, was;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &was);  // no handler of pixdev's runs in the child
  fflush(stdout);
  fflush(stderr);
  static volatile int execerr;  // set by the child when its exec fails
  execerr = 0;
  pid_t pid = vfork();
  if (pid == 0) {
    if (io) {
      setpgid(0, 0);
      if (io->in >= 0) dup2(io->in, 0);
      dup2(io->out, 1);
      dup2(io->err, 2);
    }
    if (run_lock >= 0) fcntl(run_lock, F_SETFD, 0);
    if (run_reportout) {
      fcntl(run_reportfd, F_SETFD, 0);
      dup2(2, 1);
    }
    if (chanpair[1] >= 0) fcntl(chanpair[1], F_SETFD, 0);
    sig_child(oldmask);
    execve(l.host, argv, env.data());
    execerr = errno ? errno : ENOEXEC;
    _exit(127);
  }
  int e = errno;
  sigprocmask(SIG_SETMASK, &was, nullptr);
  if (pid > 0 && execerr)
    fprintf(stderr, "pixdev run: cannot start %s: %s\n", l.host, strerror(execerr));
  errno = e;
  return pid;
}
