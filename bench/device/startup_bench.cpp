// startup_bench: the wall time of a headless run of a trivial chunk against
// that of `lua5.1 -e ''`, started alternately (A B A B ...), medians.
//
//   startup_bench [--bin DIR] [--before DIR] [RUNS]   (default 21)
//
// The run is `pixdev run --headless` of a one-line chunk written by pixc,
// on an image made by a first, untimed run: pixdev, the launcher's hand-over
// and PIXVM, as a test suite starts them by the thousand. One row of the
// table `./pix bench` prints. --bin: the programs of another build's bin
// folder; --before: an earlier build's, started in turn with them.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/device/benchstat.h"
#include "bench/support/timedrun.h"
#include "tests/support/testsupport.h"

namespace {

// Runs args with its output into the file out: its wall time in seconds,
// negative when it did not exit 0; its CPU time (with its children's) in
// cpu when given.
double timed(const std::vector<std::string> &args, const std::string &out, double *cpu = nullptr) {
  timedrun r = timeprog(args, out);
  if (cpu) *cpu = r.cpu;
  return r.status == 0 ? r.wall : -1;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> bins = buildsof(argc, argv, PIX_BIN);
  int runs = argc > 1 ? atoi(argv[1]) : 21;
  if (runs < 1 || argc > 2 || (argc > 1 && std::string(argv[1]) == "--help")) {
    printf(
        "usage: startup_bench [--bin DIR] [--before DIR] [RUNS]\n"
        "Median wall time of a headless run of a trivial chunk and of\n"
        "`lua5.1 -e ''`, started alternately RUNS times each (default 21).\n"
        "--bin: another build's bin folder; --before: an earlier build's, started\n"
        "in turn with it and printed beside.\n");
    return argc > 1 && std::string(argv[1]) == "--help" ? 0 : 2;
  }
  tempdir dir;
  if (dir.path.empty() || !writefile(dir / "t.lua", "local x = 1\n")) return 2;
  std::string out = dir / "out", chunk = dir / "t.chunk";
  std::vector<std::vector<std::string>> runsof;  // each build's run, then lua5.1's
  for (size_t b = 0; b < bins.size(); b++)
    runsof.push_back({bins[b] + "/pixdev", "run", "--headless", "--image",
                      dir / ("device" + std::to_string(b) + ".img"), chunk});
  runsof.push_back({"lua5.1", "-e", ""});
  if (timed({bins[0] + "/pixc", "-s", "-o", chunk, dir / "t.lua"}, out) < 0) {
    fprintf(stderr, "startup_bench: pixc failed (see %s)\n", out.c_str());
    return 1;
  }
  for (size_t b = 0; b < bins.size(); b++)
    if (timed(runsof[b], out) < 0) {  // makes the image
      fprintf(stderr, "startup_bench: the trivial run failed (see %s)\n", out.c_str());
      return 1;
    }
  std::vector<std::vector<double>> t(runsof.size()), c(runsof.size());
  for (int i = 0; i < runs; i++)
    for (size_t k = 0; k < runsof.size(); k++) {
      double cpu = 0, x = timed(runsof[k], out, &cpu);
      if (x < 0) {
        fprintf(stderr, "startup_bench: a run failed\n");
        return 1;
      }
      t[k].push_back(x);
      c[k].push_back(cpu);
    }
  double stock = median(t.back()), stockcpu = median(c.back());
  for (size_t b = 0; b < bins.size(); b++) {
    double ma = median(t[b]), ratio = ma / stock, mc = median(c[b]);
    printf("%-34s %8.1fms %8.1fms %7.2f %-16s (CPU time: %.2f ms, %.2f ms, %.2f)\n",
           b == 0 ? "start-up, headless trivial run" : "start-up, headless trivial (before)",
           ma * 1e3, stock * 1e3, ratio, ratio <= 1.3 ? "<= 1.30" : "<= 1.30 MISSED", mc * 1e3,
           stockcpu * 1e3, stockcpu > 0 ? mc / stockcpu : 0.0);
  }
  return 0;
}
