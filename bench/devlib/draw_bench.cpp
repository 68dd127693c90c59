// draw_bench.cpp: the row blitter and text against the dot-by-dot
// reference, and the whole-plane operations per call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "devlib/display.h"
#include "devlib/pixel.h"
#include "devlib/sprite.h"
#include "tests/devlib/refblit.h"
#include "tests/support/testsupport.h"

namespace {

// The game's 16 x 16 balloon: one wide strip.
const uint8_t balloon[] = {
    0,   0,   16,  16,  168, 42,  252, 63,  168, 42,  84,  85,  254, 127, 84,  85,  170,
    170, 175, 255, 242, 170, 85,  85,  87,  253, 169, 86,  170, 170, 171, 254, 86,  169,
    85,  85,  87,  245, 169, 90,  170, 170, 171, 250, 84,  165, 85,  85,  85,  245, 171,
    90,  186, 170, 171, 250, 84,  165, 125, 85,  69,  253, 187, 82,  250, 170, 131, 254,
    124, 169, 125, 85,  69,  255, 187, 84,  170, 42,  170, 127, 86,  42,  84,  21,  252,
    63,  84,  21,  128, 0,   240, 0,   160, 0,   0,   0,   24,  0,   24,  0,   0};
const char score[] = "SCORE:12345";

// Positions across the screen, most not byte-aligned.
int16_t posx(int64_t i) { return int16_t((i * 37) % 112); }
// 37 shares no factor with 112, nor 11 with 48, so x takes each value of 0 to 111 and y each of 0
// to 47 before repeating; the pair repeats after 336 calls. Both depend on i alone, so a blitter
// and its reference, each counting from 0, draw at the same positions in the same order.
uint8_t posy(int64_t i) { return uint8_t((i * 11) % 48); }

void BM_blit_balloon(benchmark::State &st) {
  int64_t i = 0;
  for (auto _ : st) {
    blitsprite(posx(i), posy(i), balloon, sizeof balloon);
    i++;
  }
}
BENCHMARK(BM_blit_balloon);

void BM_ref_balloon(benchmark::State &st) {
  int64_t i = 0;
  for (auto _ : st) {
    refblit(posx(i), posy(i), balloon, sizeof balloon);
    i++;
  }
}
BENCHMARK(BM_ref_balloon);

void BM_text_score(benchmark::State &st) {
  int64_t i = 0;
  for (auto _ : st) {
    drawtext(posx(i), posy(i), score);
    i++;
  }
}
BENCHMARK(BM_text_score);

// drawtext's work done by the dot-by-dot blitter on the same glyphs.
void refdrawtext(int x, int y, const char *text) {
  // x moves on 5 dots for every character, including those that draw nothing.
  for (; *text; text++, x += 5) {
    int c = uint8_t(*text);
    // The glyph table starts at '0': ':' is entry 58 - 48 = 10 and 'S' is 83 - 48 = 35. Characters
    // outside '0' to 'Z', such as a space, have no entry and must not index it.
    if (c >= '0' && c <= 'Z') refblit(x, y, glyph[c - '0'], GLYPHLEN);
  }
}

void BM_ref_score(benchmark::State &st) {
  int64_t i = 0;
  for (auto _ : st) {
    refdrawtext(posx(i), posy(i), score);
    i++;
  }
}
BENCHMARK(BM_ref_score);

void BM_fillback(benchmark::State &st) {
  uint8_t c = uint8_t(st.range(0));
  for (auto _ : st) fillback(c);
}
// One benchmark per argument, each reported under its own name, such as BM_fillback/2.
BENCHMARK(BM_fillback)->Arg(0)->Arg(2)->Arg(5);

void BM_copyback(benchmark::State &st) {
  for (auto _ : st) copyback();
}
BENCHMARK(BM_copyback);

// Keeps each run's time per iteration so the ratios can be printed.
class ratioreporter : public benchmark::ConsoleReporter {
 public:
  ratioreporter() : ConsoleReporter(OO_Tabular) {}
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run> &runs) override {
    // A later run with the same name replaces the earlier one, so with repetitions the last one
    // stays. The time is in the run's display unit, which cancels out in a ratio of two rows with
    // the same unit.
    for (const auto &r : runs) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  scratchimage();
  benchmark::Initialize(&argc, argv);
  ratioreporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  auto ratio = [&](const char *ref, const char *row, const char *what) {
    // A command-line filter can leave either benchmark out, and then no line is printed. The
    // counts come first because ns[...] would insert a missing name as 0. With 900 for the
    // reference and 100 for the row blitter, it prints 9.0.
    if (rep.ns.count(ref) && rep.ns.count(row) && rep.ns[row] > 0)
      std::printf("%s: row blitter %.1f times faster than dot by dot (goal 4)\n", what,
                  rep.ns[ref] / rep.ns[row]);
  };
  ratio("BM_ref_balloon", "BM_blit_balloon", "16x16 balloon");
  ratio("BM_ref_score", "BM_text_score", "text \"SCORE:12345\"");
  benchmark::Shutdown();
  return 0;
}
