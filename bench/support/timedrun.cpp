// timedrun.cpp: programs run and timed by the benchmarks.
#include "bench/support/timedrun.h"

#include "bench/device/benchstat.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
// Spawns a program with its output sent to a file, reaps it, and reports its times and exit
// status.
extern char **environ;

namespace {

double secs(const timeval &v) { return double(v.tv_sec) + double(v.tv_usec) * 1e-6; }

}  // namespace

timedrun timeprog(const std::vector<std::string> &args, const std::string &out) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in order, so descriptor 2 copies the file just opened as 1; sharing one
  // offset, neither stream overwrites the other.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  timedrun r;
  double start = wallnow();
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;
  int st = 0;
  rusage ru{};
  // wait4 yields this child's usage alone; RUSAGE_CHILDREN would also count earlier runs.
  if (wait4(pid, &st, 0, &ru) != pid) return r;
  r.wall = wallnow() - start;
  r.cpu = secs(ru.ru_utime) + secs(ru.ru_stime);
  // A child killed by a signal keeps status -1, though its times are set.
  if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  return r;
}
