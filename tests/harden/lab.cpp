// lab.cpp: process, file and chunk helpers of the hardening tests.
#include "tests/harden/lab.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
  return s;
}

int tempfd() {
  char name[] = "/tmp/pixhd-XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) unlink(name);
  return fd;
}

std::string env(const char *name, const char *fallback) {
  const char *v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

void put16(std::string &s, int v) {
  s += char(v & 0xff);
  s += char(v >> 8 & 0xff);
}

void put32(std::string &s, uint32_t v) {
  for (int i = 0; i < 4; i++) s += char(v >> 8 * i & 0xff);
}

void record(std::string &s, const proto &f) {
  put16(s, 0);  // no source name
  put16(s, 0);
  put16(s, 0);
  s += char(f.nups);
  s += char(f.params);
  s += char(f.vararg);
  s += char(f.stack);
  put16(s, int(f.code.size()));
  for (uint32_t i : f.code) put32(s, i);
  put16(s, f.nk);
  s += f.constants;
  put16(s, int(f.protos.size()));
  for (const proto &p : f.protos) record(s, p);
  put16(s, 0);  // line info
  put16(s, 0);  // locals
  put16(s, f.nupnames < 0 ? int(f.upnames.size()) : f.nupnames);
  for (const std::string &n : f.upnames) {
    put16(s, int(n.size() + 1));
    s += n;
    s += '\0';
  }
}

}  // namespace

ran runprog(const std::vector<std::string> &argv, const std::vector<std::string> &envs) {
  int outfd = tempfd(), errfd = tempfd();
  if (outfd < 0 || errfd < 0) return {-1, "", "cannot make temporary files"};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outfd, 1);
    dup2(errfd, 2);
    int nul = open("/dev/null", O_RDONLY);
    if (nul >= 0) dup2(nul, 0);
    for (const std::string &e : envs) putenv(strdup(e.c_str()));
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  ran r{WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), drain(outfd), drain(errfd)};
  close(outfd);
  close(errfd);
  return r;
}

std::string bin(const std::string &name) { return env("PIX_BIN", "build/bin") + "/" + name; }
std::string src(const std::string &path) { return env("PIX_SRC", PIX_SOURCE_DIR) + "/" + path; }

std::string scratchdir() {
  std::string tmpl = env("TMPDIR", "/tmp") + "/pixhd-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  const char *d = mkdtemp(buf.data());
  return d != nullptr ? d : "";
}

std::string readfile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void writefile(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

uint32_t iabc(int op, int a, int b, int c) {
  return uint32_t(op) | uint32_t(a) << 6 | uint32_t(c) << 14 | uint32_t(b) << 23;
}
uint32_t iabx(int op, int a, int bx) { return uint32_t(op) | uint32_t(a) << 6 | uint32_t(bx) << 14; }
uint32_t iasbx(int op, int a, int sbx) { return iabx(op, a, sbx + 32765); }

std::string kstring(const std::string &s) {
  std::string r(1, '\x04');
  put16(r, int(s.size() + 1));
  return r + s + '\0';
}

std::string knumber(float x) {
  uint32_t u;
  std::memcpy(&u, &x, 4);
  std::string r(1, '\x03');
  put32(r, u);
  return r;
}

std::string chunkof(const proto &main) {
  std::string s("\x1bLua\x51\x00\x01\x02\x02\x04\x04\x00", 12);
  record(s, main);
  return s;
}
