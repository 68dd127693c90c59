// startup_bench: the wall time of a headless run of a trivial chunk against
// that of `lua5.1 -e ''`, started alternately (A B A B ...), medians.
//
//   startup_bench [RUNS]   (default 21)
//
// The run is `pixdev run --headless` of a one-line chunk written by pixc,
// on an image made by a first, untimed run: pixdev, the launcher's hand-over
// and PIXVM, as a test suite starts them by the thousand. One row of the
// table `./pix bench` prints.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/device/benchstat.h"
#include "bench/support/timedrun.h"
#include "tests/support/testsupport.h"

namespace {

// Runs args with its output into the file out: its wall time in seconds,
// negative when it did not exit 0.
double timed(const std::vector<std::string> &args, const std::string &out) {
  timedrun r = timeprog(args, out);
  return r.status == 0 ? r.wall : -1;
}

}  // namespace

int main(int argc, char **argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 21;
  if (runs < 1 || (argc > 1 && std::string(argv[1]) == "--help")) {
    printf(
        "usage: startup_bench [RUNS]\n"
        "Median wall time of a headless run of a trivial chunk and of\n"
        "`lua5.1 -e ''`, started alternately RUNS times each (default 21).\n");
    return argc > 1 && std::string(argv[1]) == "--help" ? 0 : 2;
  }
  tempdir dir;
  if (dir.path.empty() || !writefile(dir / "t.lua", "local x = 1\n")) return 2;
  std::string bin = PIX_BIN, out = dir / "out";
  std::string chunk = dir / "t.chunk", img = dir / "device.img";
  std::vector<std::string> pixvm = {bin + "/pixdev", "run", "--headless", "--image", img, chunk};
  std::vector<std::string> stock = {"lua5.1", "-e", ""};
  if (timed({bin + "/pixc", "-s", "-o", chunk, dir / "t.lua"}, out) < 0 || timed(pixvm, out) < 0) {
    fprintf(stderr, "startup_bench: the trivial run failed (see %s)\n", out.c_str());
    return 1;
  }
  std::vector<double> a, b;
  for (int i = 0; i < runs; i++) {
    double x = timed(pixvm, out), y = timed(stock, out);
    if (x < 0 || y < 0) {
      fprintf(stderr, "startup_bench: a run failed\n");
      return 1;
    }
    a.push_back(x);
    b.push_back(y);
  }
  double ma = median(a), mb = median(b), ratio = ma / mb;
  printf("%-34s %8.1fms %8.1fms %7.2f %s\n", "start-up, headless trivial run", ma * 1e3, mb * 1e3,
         ratio, ratio <= 1.3 ? "<= 1.30" : "<= 1.30 MISSED");
  return 0;
}
