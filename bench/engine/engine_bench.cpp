// engine_bench: PIXVM's VM against Debian's stock lua5.1, program by program.
//
// Each program of this folder runs as PIXVM runs a chunk: the VM built for
// the device, its environment and its bounded heap (emptied before each
// run), the chunk written by pixc at build time.  The stock interpreter
// runs the same source as a process.  Both time only the program's run,
// in CPU time of the process (os.clock on the stock side), so start-up
// and parsing are left out and a busy machine's waits do not count.  The
// runs alternate, PIXVM then stock, and each side's median is kept; the
// ratio is PIXVM's over stock's.  Both answers must agree.
//
//   engine_bench [--runs N] [--only NAME] [--pixvm-only] [--no-header]
//
// Lines are the rows of the table `./pix bench` prints.  --pixvm-only runs
// PIXVM's side alone (no lua5.1 needed), as a workload for profiling.
// Exit status 1 when an answer differs or a run fails.
#include "runtime/heap.h"
#include "runtime/lua/envlib.h"
#include "runtime/lua/luaapi.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#define CHUNK(p)                    \
  extern const uint8_t chunk_##p[]; \
  extern const uint32_t chunk_##p##_size;
CHUNK(fib)
CHUNK(sieve)
CHUNK(sort)
CHUNK(strings)
CHUNK(concat)
CHUNK(numhash)
CHUNK(closures)
CHUNK(methods)
CHUNK(libcalls)
CHUNK(loadme)

namespace {

double cpunow() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct chunk {
  const uint8_t *bytes;
  uint32_t size;
};

// A state as PIXVM makes it (without the device library, which these
// programs do not use), on an emptied heap.
lua_State *newstate() {
  heapreset(HEAPSIZE);
  lua_State *L = lua_newstate(heaplua, nullptr);
  if (L == nullptr) return nullptr;
  rt_opentable(L);
  rt_openlib(L);
  lua_settop(L, 0);
  return L;
}

struct run {
  double secs = -1;  // negative: the run failed
  std::string result;
};

run ours(chunk c) {
  run r;
  lua_State *L = newstate();
  if (L == nullptr) {
    r.result = "no state";
    return r;
  }
  int st = rt_loadbytes(L, c.bytes, c.size, "=bench");
  double t = cpunow();
  if (st == 0) st = lua_pcall(L, 0, 1, 0);
  double s = cpunow() - t;
  const char *v = lua_tostring(L, -1);
  r.result = v != nullptr ? v : "?";
  if (st == 0) r.secs = s;
  lua_close(L);
  return r;
}

// The stock interpreter loads the file, then times its run with os.clock
// and writes "RESULT SECONDS".  The environment's table lib is its _G.
run stock(const char *name) {
  std::string path = std::string(BENCH_DIR) + "/" + name + ".lua";
  std::string cmd = "lua5.1 -e \"lib = _G local f = assert(loadfile('" + path +
                    "')) local t = os.clock() local r = f() local s = os.clock() - t "
                    "io.write(string.format('%g %.9f', r, s))\"";
  run r;
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[128] = "";
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  buf[n] = 0;
  int st = pclose(p);
  char res[64];
  double s;
  if (st == 0 && std::sscanf(buf, "%63s %lf", res, &s) == 2) {
    r.result = res;
    r.secs = s;
  } else {
    r.result = "failed";
  }
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Mean time to load and verify the 4 KB chunk, in microseconds.
double loadtime() {
  lua_State *L = newstate();
  if (L == nullptr) return -1;
  const int n = 20000;
  double t = cpunow();
  for (int i = 0; i < n; i++) {
    if (rt_loadbytes(L, chunk_loadme, chunk_loadme_size, "=load") != 0) {
      lua_close(L);
      return -1;
    }
    lua_settop(L, 0);
  }
  double s = cpunow() - t;
  lua_close(L);
  return s / n * 1e6;
}

// Keeps the process and the interpreters it starts on the CPU it began on,
// so that both sides run on the same core without migrations.
void pin() {
  int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

}  // namespace

int main(int argc, char **argv) {
  int runs = 5;
  bool onlyours = false, header = true;
  const char *only = nullptr;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--pixvm-only") {
      onlyours = true;
    } else if (a == "--no-header") {
      header = false;
    } else if (a == "--help") {
      std::printf(
          "usage: engine_bench [--runs N] [--only NAME] [--pixvm-only] [--no-header]\n"
          "PIXVM's VM against stock lua5.1 on each program of bench/engine: median\n"
          "CPU time of N alternating runs (default 5) and the ratio, then the\n"
          "geometric mean of the ratios. --pixvm-only runs PIXVM's side alone.\n");
      return 0;
    } else {
      std::fprintf(stderr, "engine_bench: unknown argument %s (see --help)\n", argv[i]);
      return 2;
    }
  }
  if (runs < 1) {
    std::fprintf(stderr, "engine_bench: --runs wants a positive number\n");
    return 2;
  }
  struct {
    const char *name, *kind;
    chunk c;
  } progs[] = {
      {"fib", "calls", {chunk_fib, chunk_fib_size}},
      {"sieve", "array stores and loads", {chunk_sieve, chunk_sieve_size}},
      {"sort", "comparisons, swaps", {chunk_sort, chunk_sort_size}},
      {"strings", "number to text, interning", {chunk_strings, chunk_strings_size}},
      {"concat", "concatenation", {chunk_concat, chunk_concat_size}},
      {"numhash", "number-key hash", {chunk_numhash, chunk_numhash_size}},
      {"closures", "closures, upvalues", {chunk_closures, chunk_closures_size}},
      {"methods", "method calls", {chunk_methods, chunk_methods_size}},
      {"libcalls", "library calls", {chunk_libcalls, chunk_libcalls_size}},
  };
  pin();
  if (header)
    std::printf("%-34s %10s %10s %7s %s\n", "figure", "PIXVM", "lua5.1", "ratio", "target");
  int status = 0;
  double logsum = 0;
  int counted = 0;
  for (auto &p : progs) {
    if (only != nullptr && std::strcmp(only, p.name) != 0) continue;
    std::vector<double> o, s;
    std::string ro, rs;
    for (int i = 0; i < runs; i++) {
      run a = ours(p.c);
      ro = a.result;
      if (a.secs < 0) break;
      o.push_back(a.secs);
      if (onlyours) continue;
      run b = stock(p.name);
      rs = b.result;
      if (b.secs < 0) break;
      s.push_back(b.secs);
    }
    char label[64];
    std::snprintf(label, sizeof label, "%s (%s)", p.name, p.kind);
    if (int(o.size()) < runs || (!onlyours && (int(s.size()) < runs || ro != rs))) {
      std::printf("%-34s failed: PIXVM gave %s, lua5.1 gave %s\n", label, ro.c_str(),
                  onlyours ? "-" : rs.c_str());
      status = 1;
      continue;
    }
    double mo = median(o);
    if (onlyours) {
      std::printf("%-34s %8.1fms\n", label, mo * 1e3);
      continue;
    }
    double ms = median(s), ratio = mo / ms;
    logsum += std::log(ratio);
    counted++;
    std::printf("%-34s %8.1fms %8.1fms %7.3f %s\n", label, mo * 1e3, ms * 1e3, ratio,
                ratio <= 1.00 ? "<= 1.00" : "<= 1.00 MISSED");
  }
  if (counted > 1) {
    double g = std::exp(logsum / counted);
    std::printf("%-34s %10s %10s %7.3f %s\n", "geometric mean of the ratios", "", "", g,
                g <= 0.85 ? "<= 0.85" : "<= 0.85 MISSED");
  }
  if (only == nullptr) {
    double us = loadtime();
    std::printf("%-34s %8.1fus\n", "load and verify a 4 KB chunk", us);
    if (us < 0) status = 1;
  }
  return status;
}
