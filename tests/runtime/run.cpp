// run.cpp: process helpers for the runtime's end-to-end tests.
#include "run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program to its end and returns its exit status and captured output, with helpers for
// scratch directories and whole files. Output goes to unlinked temporary files, so the child never
// blocks on a full pipe. They are read after waitpid.
extern char **environ;

namespace {

std::string drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  // The child's writes moved this shared file offset to the end, so rewind before reading.
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
  return s;
}

int tempfd() {
  char name[] = "/tmp/pixrt-XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) unlink(name);
  return fd;
}

}  // namespace

runresult runprog(const std::vector<std::string> &argv, const std::vector<std::string> &env) {
  int outfd = tempfd(), errfd = tempfd();
  if (outfd < 0 || errfd < 0) return {-1, "", "cannot make temporary files"};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outfd, 1);
    dup2(errfd, 2);
    int nul = open("/dev/null", O_RDONLY);
    if (nul >= 0) dup2(nul, 0);
    // putenv keeps the pointer, so env's strings must live until execv.
    for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails; _exit skips exit handlers inherited from the parent.
    _exit(127);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  runresult r;
  // Death by signal 9 gives 128 + 9 = 137.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = drain(outfd);
  r.err = drain(errfd);
  close(outfd);
  close(errfd);
  return r;
}

std::string scratchdir() {
  const char *t = getenv("TMPDIR");
  std::string tmpl = std::string(t != nullptr ? t : "/tmp") + "/pixrt-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  const char *d = mkdtemp(buf.data());
  return d != nullptr ? d : "";
}

// A file that cannot be opened reads as an empty string.
std::string readfile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void writefile(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}
