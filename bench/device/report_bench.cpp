// report_bench: the game's frames a second under `pixdev run --headless`,
// with and without --report.
//
//   report_bench [--bin DIR] [RUNS]   (default 5; DIR: another build's bin)
//
// The run is the launcher with a key script that holds 1 at the start,
// validate at 7 s, then each arrow in turn, for 3000 device seconds, on a
// scratch image; a frame is a `grey` line of the report. Each figure is
// the run's time net of a 9 s run of the same kind; the four runs
// alternate, and each one's median is kept. Wall time is what the target
// is about; CPU time (the process and its children) is printed beside,
// since a loaded machine's waits swing the wall time. Rows of the table
// `./pix bench` prints.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/device/benchstat.h"
#include "bench/support/timedrun.h"
#include "tests/support/testsupport.h"

namespace {

struct took {
  double wall = -1, cpu = -1;  // seconds; negative: the run failed
};

// Runs args with its output into the file out. A stop at --until (status
// 124) is the run's end.
took timed(const std::vector<std::string> &args, const std::string &out) {
  timedrun r = timeprog(args, out);
  took t;
  if (r.status == 124) t = {r.wall, r.cpu};
  return t;
}

// The key script: 1 held at the start, validate at 7 s, then each arrow
// held 1.5 s of every 2 s, in turn.
std::string keyscript() {
  std::string k = "0 down 1\n6500 up 1\n7000 down validate\n7200 up validate\n";
  const char *arrows[] = {"right", "up", "left", "down"};
  for (long t = 8000, i = 0; t < 2998000; t += 2000, i++) {
    const char *a = arrows[i % 4];
    k += std::to_string(t) + " down " + a + "\n" + std::to_string(t + 1500) + " up " + a + "\n";
  }
  return k;
}

long greylines(const std::string &report) {
  long n = 0;
  for (size_t at = 0; (at = report.find(" grey ", at)) != std::string::npos; at++) n++;
  return n;
}

}  // namespace

int main(int argc, char **argv) {
  std::string bin = PIX_BIN;
  if (argc > 2 && std::string(argv[1]) == "--bin") {  // another build's programs
    bin = argv[2];
    argc -= 2;
    argv += 2;
  }
  int runs = argc > 1 ? atoi(argv[1]) : 5;
  if (runs < 1 || (argc > 1 && std::string(argv[1]) == "--help")) {
    printf(
        "usage: report_bench [--bin DIR] [RUNS]\n"
        "The game's frames a second in 3000 device seconds of headless play, with and\n"
        "without --report, net of a 9 s run of each kind; medians of RUNS alternating\n"
        "runs (default 5). --bin: the pixdev of another build's bin folder.\n");
    return argc > 1 && std::string(argv[1]) == "--help" ? 0 : 2;
  }
  tempdir dir;
  if (dir.path.empty() || !writefile(dir / "play.keys", keyscript())) return 2;
  std::string pixdev = bin + "/pixdev", out = dir / "out";
  auto command = [&](const char *until, bool report) {
    std::vector<std::string> a = {
        pixdev,    "run", "--headless", "--image", dir / "device.img", "--keys", dir / "play.keys",
        "--until", until};
    if (report) a.insert(a.end(), {"--report", dir / (std::string(until) + ".report")});
    a.push_back("launcher");
    return a;
  };
  if (timed(command("9000", false), out).wall < 0) {  // makes the image
    fprintf(stderr, "report_bench: the run failed (see %s)\n", out.c_str());
    return 1;
  }
  std::vector<double> wall[4], cpu[4];
  for (int i = 0; i < runs; i++) {
    for (int k = 0; k < 4; k++) {
      took t = timed(command(k % 2 == 0 ? "3000000" : "9000", k >= 2), out);
      if (t.wall < 0) {
        fprintf(stderr, "report_bench: a run failed (see %s)\n", out.c_str());
        return 1;
      }
      wall[k].push_back(t.wall);
      cpu[k].push_back(t.cpu);
    }
  }
  double frames = double(greylines(readfile(dir / "3000000.report")));
  double w0 = median(wall[0]) - median(wall[1]), w1 = median(wall[2]) - median(wall[3]);
  double c0 = median(cpu[0]) - median(cpu[1]), c1 = median(cpu[2]) - median(cpu[3]);
  if (frames == 0 || w0 <= 0 || w1 <= 0 || c0 <= 0 || c1 <= 0) {
    fprintf(stderr, "report_bench: no frames, or a run no longer than its start\n");
    return 1;
  }
  double with = frames / w1, without = frames / w0;
  printf("%-34s %8.0fk %10s %7s %-16s (CPU time: %.0fk)\n", "game frames/s, headless",
         without / 1e3, "", "", "", frames / c0 / 1e3);
  printf("%-34s %8.0fk %10s %7s %-16s (CPU time: %.0fk)\n", "game frames/s, headless --report",
         with / 1e3, "", "", with >= 1e6 ? ">= 1000k" : ">= 1000k MISSED", frames / c1 / 1e3);
  printf("%-34s %10s %10s %7.2f %-16s (CPU time: %.2f)\n", "  with --report over without", "", "",
         with / without, with / without >= 0.80 ? ">= 0.80" : ">= 0.80 MISSED", c0 / c1);
  return 0;
}
