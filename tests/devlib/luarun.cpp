// luarun.cpp: compile with pixc, run under pixdev, read the image back.
#include "luarun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "device/image.h"

// Runs a Lua script through two child processes, pixc and then pixdev, which exchange files in one
// temporary directory shared by the whole test process. Each run overwrites those files, so the
// results are copied into the returned luarun. A compile failure ends the run early, with status
// -1 and an empty image.
extern char **environ;

namespace {

std::string dir;

void cleanup() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

const std::string &scratch() {
  if (dir.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "devlibluaXXXXXX").string();
    if (!mkdtemp(tmpl.data()))
      std::abort();
    dir = tmpl;
    // Registered after dir is constructed, so cleanup runs before dir is destroyed.
    std::atexit(cleanup);
  }
  return dir;
}

std::string bin(const char *name) {
  const char *b = std::getenv("PIX_BIN");
  return std::string(b ? b : ".") + "/" + name;
}

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void spill(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// Runs argv with standard output and error into files; the exit status.
int run(const std::vector<std::string> &args, const std::string &out, const std::string &err) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The pointers borrow the strings in args, and the list must end in a null pointer.
  std::vector<char *> argv;
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0)
    return -1;
  int st;
  if (waitpid(pid, &st, 0) < 0)
    return -1;
  // A child killed by a signal gives 128 plus the signal's number, so signal 9 gives 137; -1 is
  // left for a failed spawn or wait.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace

std::string luarun::printed() const {
  const std::string mark = "chargement:\n";
  size_t at = out.find(mark);
  return at == std::string::npos ? std::string() : out.substr(at + mark.size());
}

const hwpage *luarun::hw() const {
  return reinterpret_cast<const hwpage *>(image.data() + IMG_MEMSIZE);
}

int luarun::backdot(int plane, int x, int y) const {
  // Rows are 16 bytes, stored backwards from the plane's last byte, with the leftmost dot in the
  // high bit. Dot (10, 2) is bit 5 of byte 1023 - 32 - 1 = 990.
  return (backplane(plane)[1023 - 16 * y - x / 8] >> (7 - x % 8)) & 1;
}

luarun runlua(const std::string &source, const std::string &keys,
              const std::vector<std::string> &opts) {
  const std::string &d = scratch();
  luarun r;
  spill(d + "/case.lua", source);
  std::filesystem::remove(d + "/case.luac");
  int rc = run({bin("pixc"), "-o", d + "/case.luac", d + "/case.lua"}, d + "/pixc.out",
               d + "/pixc.err");
  if (rc != 0) {
    r.err = "pixc failed: " + slurp(d + "/pixc.err");
    return r;
  }
  // An image left by the previous run would carry its memory into this one.
  std::filesystem::remove(d + "/device.img");
  std::vector<std::string> args = {bin("pixdev"), "run", "--headless", "--image",
                                   d + "/device.img", "--timeout", "60"};
  if (!keys.empty()) {
    spill(d + "/keys", keys);
    args.push_back("--keys");
    args.push_back(d + "/keys");
  }
  args.insert(args.end(), opts.begin(), opts.end());
  args.push_back(d + "/case.luac");
  r.status = run(args, d + "/run.out", d + "/run.err");
  r.out = slurp(d + "/run.out");
  r.err = slurp(d + "/run.err");
  std::string img = slurp(d + "/device.img");
  r.image.assign(img.begin(), img.end());
  // A missing or short image is padded with zeros, so that mem() and hw() point at readable bytes.
  if (r.image.size() < IMG_SIZE)
    r.image.resize(IMG_SIZE);
  return r;
}
