// launch.cpp: the program a run starts, and its start by a real exec.
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher/handover.h"
#include "pixdev/pixdev.h"
#include "pixdev/run.h"
#include "pixdev/signals.h"

hwkey run_keys[HW_MAXKEYS];
int run_lock = -1;
int run_reportfd = -1;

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

[[noreturn]] void run_exec(const launch &l, const sigset_t *oldmask) {
  sigprocmask(SIG_SETMASK, oldmask, nullptr);
  sig_child();
  if (run_lock >= 0) fcntl(run_lock, F_SETFD, 0);
  setenv("PIXDEV_IMAGE", l.image, 1);
  char *argv[3] = {const_cast<char *>(l.argv0), l.hasarg1 ? const_cast<char *>(l.arg1) : nullptr,
                   nullptr};
  execv(l.host, argv);
  fprintf(stderr, "pixdev run: cannot start %s: %s\n", l.host, strerror(errno));
  _exit(127);
}

int run_decode(int ws) {
  if (WIFEXITED(ws)) return WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) {
    fprintf(stderr, "pixdev: the program died of signal %d\n", WTERMSIG(ws));
    return 128 + WTERMSIG(ws);
  }
  return 1;
}
