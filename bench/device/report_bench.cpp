// report_bench: the game's frames a second under `pixdev run --headless`,
// with and without --report.
//
//   report_bench [--bin DIR] [--before DIR] [RUNS]   (default 5)
//
// --bin: the programs of another build's bin folder; --before: those of an
// earlier build, run in turn with them (old, new, old, ...) and printed
// beside, so that a change is measured in one run of the machine.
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

// The four medians (long, short; with --report, without) of one build.
struct figures {
  std::vector<double> wall[4], cpu[4];
  double frames = 0;
};

long greylines(const std::string &report) {
  long n = 0;
  for (size_t at = 0; (at = report.find(" grey ", at)) != std::string::npos; at++) n++;
  return n;
}

// Prints the rows of one build's figures; false when they make no sense.
bool print(const figures &f, const char *tag) {
  double w0 = median(f.wall[0]) - median(f.wall[1]), w1 = median(f.wall[2]) - median(f.wall[3]);
  double c0 = median(f.cpu[0]) - median(f.cpu[1]), c1 = median(f.cpu[2]) - median(f.cpu[3]);
  if (f.frames == 0 || w0 <= 0 || w1 <= 0 || c0 <= 0 || c1 <= 0) {
    fprintf(stderr, "report_bench: no frames, or a run no longer than its start\n");
    return false;
  }
  double with = f.frames / w1, without = f.frames / w0;
  std::string a = std::string("game frames/s, headless") + tag;
  std::string b = std::string("game frames/s, headless --report") + tag;
  printf("%-34s %8.0fk %10s %7s %-16s (CPU time: %.0fk)\n", a.c_str(), without / 1e3, "", "", "",
         f.frames / c0 / 1e3);
  printf("%-34s %8.0fk %10s %7s %-16s (CPU time: %.0fk)\n", b.c_str(), with / 1e3, "", "",
         with >= 1e6 ? ">= 1000k" : ">= 1000k MISSED", f.frames / c1 / 1e3);
  printf("%-34s %10s %10s %7.2f %-16s (CPU time: %.2f)\n", "  with --report over without", "", "",
         with / without, with / without >= 0.80 ? ">= 0.80" : ">= 0.80 MISSED", c0 / c1);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> bins = buildsof(argc, argv, PIX_BIN);
  int runs = argc > 1 ? atoi(argv[1]) : 5;
  if (runs < 1 || argc > 2 || (argc > 1 && std::string(argv[1]) == "--help")) {
    printf(
        "usage: report_bench [--bin DIR] [--before DIR] [RUNS]\n"
        "The game's frames a second in 3000 device seconds of headless play, with and\n"
        "without --report, net of a 9 s run of each kind; medians of RUNS alternating\n"
        "runs (default 5). --bin: the pixdev of another build's bin folder; --before:\n"
        "an earlier build's, run in turn with it and printed beside.\n");
    return argc > 1 && std::string(argv[1]) == "--help" ? 0 : 2;
  }
  tempdir dir;
  if (dir.path.empty() || !writefile(dir / "play.keys", keyscript())) return 2;
  std::string out = dir / "out";
  auto command = [&](size_t b, const char *until, bool report) {
    std::string img = dir / ("device" + std::to_string(b) + ".img");
    std::vector<std::string> a = {bins[b] + "/pixdev", "run",     "--headless",
                                  "--image",           img,       "--keys",
                                  dir / "play.keys",   "--until", until};
    if (report) a.insert(a.end(), {"--report", dir / (std::to_string(b) + until + ".report")});
    a.push_back("launcher");
    return a;
  };
  for (size_t b = 0; b < bins.size(); b++)
    if (timed(command(b, "9000", false), out).wall < 0) {  // makes the image
      fprintf(stderr, "report_bench: the run of %s failed (see %s)\n", bins[b].c_str(),
              out.c_str());
      return 1;
    }
  std::vector<figures> f(bins.size());
  for (int i = 0; i < runs; i++) {
    for (int k = 0; k < 4; k++) {
      for (size_t b = 0; b < bins.size(); b++) {
        took t = timed(command(b, k % 2 == 0 ? "3000000" : "9000", k >= 2), out);
        if (t.wall < 0) {
          fprintf(stderr, "report_bench: a run failed (see %s)\n", out.c_str());
          return 1;
        }
        f[b].wall[k].push_back(t.wall);
        f[b].cpu[k].push_back(t.cpu);
      }
    }
  }
  for (size_t b = 0; b < bins.size(); b++)
    f[b].frames = double(greylines(readfile(dir / (std::to_string(b) + "3000000.report"))));
  if (bins.size() > 1 && f[0].frames != f[1].frames)
    fprintf(stderr, "report_bench: the two builds' reports differ (%.0f and %.0f frames)\n",
            f[0].frames, f[1].frames);
  if (!print(f[0], "")) return 1;
  return bins.size() > 1 && !print(f[1], " (before)") ? 1 : 0;
}
