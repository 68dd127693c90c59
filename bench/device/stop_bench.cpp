// stop_bench: the wall time from a stop signal to pixdev's end, for a script
// in a loop that calls nothing of the device's, headless in virtual and in
// real time; medians of RUNS runs each (default 11), the target 100 ms.
//
//   stop_bench [RUNS]
//
// Rows of the table `./pix bench` prints.
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/device/benchstat.h"
#include "tests/support/testsupport.h"

namespace {

// One run: seconds from SIGTERM to pixdev's end, negative on a failure.
double stoptime(const std::vector<std::string> &argv) {
  background b;
  runbackground(b, argv);
  if (!backgroundsays(b, "looping", 20000)) return -1;
  usleep(100000);
  double t = wallnow();
  kill(b.pid, SIGTERM);
  int ws = 0;
  waitpid(b.pid, &ws, 0);
  double s = wallnow() - t;
  b.pid = -1;
  return WIFEXITED(ws) && WEXITSTATUS(ws) == 128 + SIGTERM ? s : -1;
}

}  // namespace

int main(int argc, char **argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 11;
  if (runs < 1) {
    printf(
        "usage: stop_bench [RUNS]\n"
        "Median wall time from SIGTERM to pixdev's end for a script looping\n"
        "without calls, headless in virtual and in real time (default 11 runs).\n");
    return 2;
  }
  tempdir dir;
  if (dir.path.empty() || !writefile(dir / "loop.lua", "g.print('looping')\nwhile true do end\n"))
    return 2;
  std::string pixdev = std::string(PIX_BIN) + "/pixdev", img = dir / "device.img";
  struct row {
    const char *name;
    std::vector<std::string> argv;
  } rows[] = {
      {"stop of a loop, virtual time",
       {pixdev, "run", "--headless", "--no-wait", "--image", img, dir / "loop.lua"}},
      {"stop of a loop, real time",
       {pixdev, "run", "--headless", "--realtime", "--no-wait", "--image", img, dir / "loop.lua"}},
  };
  int status = 0;
  for (const row &r : rows) {
    std::vector<double> t;
    for (int i = 0; i < runs; i++) {
      double s = stoptime(r.argv);
      if (s < 0) {
        fprintf(stderr, "stop_bench: a run of '%s' failed\n", r.name);
        return 1;
      }
      t.push_back(s);
    }
    double m = median(t);
    printf("%-34s %8.1fms %10s %7s %s\n", r.name, m * 1e3, "", "",
           m <= 0.1 ? "<= 100ms" : "<= 100ms MISSED");
  }
  return status;
}
