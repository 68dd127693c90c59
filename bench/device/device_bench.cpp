// device_bench.cpp: how fast the simulated device is on this host.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/plat.h"

namespace {

// The pid in the name keeps two benches running at once from sharing one image file.
std::string scratch = "/tmp/pixdev_bench." + std::to_string(getpid()) + ".img";

void BM_peekb(benchmark::State &st) {
  uint32_t sum = 0;
  uint16_t off = 0;
  for (auto _ : st) {
    sum += peekb(0x1A20, off);
    // The mask keeps the offset in 0 to 1023: after 1023 comes 1024 & 0x3FF = 0.
    off = uint16_t((off + 1) & 0x3FF);
  }
  benchmark::DoNotOptimize(sum);
  st.SetItemsProcessed(int64_t(st.iterations()));
}
BENCHMARK(BM_peekb);

void BM_pokeword(benchmark::State &st) {
  uint16_t off = 0;
  for (auto _ : st) {
    poke(0x1A60, off, off);
    // Steps of 2 from 0 stay even, so the last word starts at 1022 and none runs past byte 1023.
    off = uint16_t((off + 2) & 0x3FF);
  }
  st.SetItemsProcessed(int64_t(st.iterations()));
}
BENCHMARK(BM_pokeword);

void BM_keyport(benchmark::State &st) {
  uint8_t v = 0;
  for (auto _ : st) {
    outport(0x13, 1u << 2);
    v = uint8_t(v | inportb(0x13));
  }
  benchmark::DoNotOptimize(v);
  // Each iteration makes one port write and one port read, hence two items.
  st.SetItemsProcessed(int64_t(2 * st.iterations()));
}
BENCHMARK(BM_keyport);

void BM_copyplanes(benchmark::State &st) {
  for (auto _ : st) movedata(0x1A60, 0, 0x1A20, 0, 3072);
  st.SetBytesProcessed(int64_t(3072 * st.iterations()));
}
BENCHMARK(BM_copyplanes);

// pixdev run --headless of devprog's fixed workload (10 s of device time).
void BM_headless_workload(benchmark::State &st) {
  std::string img = scratch + ".run";
  for (auto _ : st) {
    pid_t pid = fork();
    if (pid == 0) {
      // Set after the fork, so the mode reaches the program started here but not this process's
      // own environment.
      setenv("PIXTEST_MODE", "workload", 1);
      if (!freopen("/dev/null", "w", stdout)) _exit(126);
      std::string prog = std::string(PIX_TESTS) + "/devprog";
      execl(PIX_BIN "/pixdev", "pixdev", "run", "--headless", "--image", img.c_str(), "--exec",
            prog.c_str(), static_cast<char *>(nullptr));
      // Reached only when execl fails. _exit skips the parent's exit handlers and buffered output,
      // which the child inherited, and the nonzero status marks the run as failed.
      _exit(127);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) st.SkipWithError("the run failed");
  }
  unlink(img.c_str());
  unlink((img + ".before").c_str());  // the copy pixdev keeps from before each run
}
// The work happens in another process, so wall time is what counts; this process's CPU time would
// miss it.
BENCHMARK(BM_headless_workload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char **argv) {
  setenv("PIXDEV_IMAGE", scratch.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unlink(scratch.c_str());
  return 0;
}
