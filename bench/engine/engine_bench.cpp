// engine_bench: the programs of this folder on the device, on Debian's
// stock lua5.1 and on luajit's interpreter, program by program.
//
// Each program is run as processes, as a user starts them:
//   pixdev   `pixdev run --headless` of the chunk pixc wrote: pixdev, the
//            hand-over, PIXVM with its device library and its 96 KB heap;
//   lua5.1   `lua5.1` of the chunk luac5.1 wrote;
//   luajit   `luajit -joff` of the bytecode `luajit -b` wrote;
// each figure being the CPU time (user and system, children included) of
// the run less that of the same run of an empty program, its start-up,
// which is reported apart.  Beside them, the in-process figure: the chunk
// run in this process on PIXVM's VM and bounded heap (emptied before each
// run), timing only the run.  The runs alternate, one of each way in turn,
// and each way's median is kept; the ratios are over lua5.1's.  A pixdev
// run must end with status 0 (a script error, "ERR" among them, ends it
// with 1), and the in-process answer must be lua5.1's.
//
//   engine_bench [--runs N] [--only NAME] [--pixvm-only] [--no-header]
//
// Lines are rows of the table `./pix bench` prints.  --pixvm-only runs the
// in-process side alone (no pixdev or stock interpreter needed), as a
// workload for profiling.  Exit status 1 when a run fails or an answer
// differs.
#include "runtime/heap.h"
#include "runtime/lua/envlib.h"
#include "runtime/lua/luaapi.h"
#include "bench/device/benchstat.h"
#include "bench/support/timedrun.h"
#include "tests/support/testsupport.h"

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
CHUNK(mkclosure)
CHUNK(varargs)
CHUNK(pcall)
CHUNK(queue)
CHUNK(comparators)
CHUNK(strbuild)
CHUNK(nqueens)
CHUNK(bintree)
CHUNK(fields)
CHUNK(matrix)
CHUNK(collatz)
CHUNK(empty)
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

struct prog {
  const char *name, *kind;
  chunk c;
  bool first;  // one of the nine programs the folder began with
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

run inprocess(chunk c) {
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

// Runs args with its output into the file out: the CPU time it and the
// children it waited for used, in seconds, negative when it did not exit 0.
double cputime(const std::vector<std::string> &args, const std::string &out) {
  timedrun r = timeprog(args, out);
  return r.status == 0 ? r.cpu : -1;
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

// Keeps the process and the programs it starts on the CPU it began on,
// so that every way runs on the same core without migrations.
void pin() {
  int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

bool have(const char *program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The ways a program runs as a process, with their files in a scratch
// directory: the command lines of a program and of the empty one.
enum way { PIXDEV, STOCK, JIT, BEFORE, NWAYS };
const char *const waynames[NWAYS] = {"pixdev", "lua5.1", "luajit -joff", "pixdev (--before)"};

struct bench {
  tempdir dir;
  bool jit = false;
  std::string out, before;  // before: the bin folder of another build, or ""

  std::vector<std::string> command(way w, const std::string &name) const {
    switch (w) {
      case PIXDEV:
        return {
            std::string(PIX_BIN) + "/pixdev", "run", "--headless", "--image", dir / "device.img",
            dir / (name + ".chunk")};
      case STOCK:
        return {"lua5.1", "-e", "lib = _G", dir / (name + ".luac")};
      case BEFORE:
        return {before + "/pixdev",     "run", "--headless", "--image", dir / "before.img",
                dir / (name + ".chunk")};
      default:
        return {"luajit", "-joff", "-e", "lib = _G", dir / (name + ".ljbc")};
    }
  }

  // Writes the program's files for every way; false when one cannot be.
  bool prepare(const prog &p) {
    std::string src = std::string(BENCH_DIR) + "/" + p.name + ".lua";
    std::string bytes(reinterpret_cast<const char *>(p.c.bytes), p.c.size);
    if (!writefile(dir / (std::string(p.name) + ".chunk"), bytes)) return false;
    if (cputime({"luac5.1", "-s", "-o", dir / (std::string(p.name) + ".luac"), src}, out) < 0)
      return false;
    return !jit || cputime({"luajit", "-b", src, dir / (std::string(p.name) + ".ljbc")}, out) >= 0;
  }

  // What stock lua5.1 answers for the program.
  std::string answer(const prog &p) const {
    std::string src = std::string(BENCH_DIR) + "/" + p.name + ".lua";
    runresult r = runprog({"lua5.1", "-e", "lib = _G io.write(tostring(dofile('" + src + "')))"});
    return r.status == 0 ? r.out : "failed";
  }
};

// The medians of one program, in seconds: each way's run less its
// start-up, and the in-process run.
struct row {
  double net[NWAYS] = {};
  double inproc = 0;
};

// The geometric means of a set of rows' ratios.
struct means {
  double logs[NWAYS + 1] = {};  // each way's ratio (none for lua5.1's own), in-process
  int n = 0;
  void add(const row &r) {
    for (int w : {PIXDEV, JIT, BEFORE})
      if (r.net[w] > 0) logs[w] += std::log(r.net[w] / r.net[STOCK]);
    logs[NWAYS] += std::log(r.inproc / r.net[STOCK]);
    n++;
  }
  double of(int w) const { return std::exp(logs[w] / n); }
};

// A ratio, or "-" for a way that was not run.
std::string ratio(bool ran, double r) {
  char s[16] = "-";
  if (ran) std::snprintf(s, sizeof s, "%.3f", r);
  return s;
}

// The figure's columns: PIXVM and lua5.1 in ms (or blanks), the ratios of
// pixdev, in-process, luajit and --before over lua5.1, the target.
void printrow(const char *label, const std::string &ms, const double *ratios, const bench &b,
              const std::string &target) {
  std::printf("%-34s %21s %7.3f %8.3f %7s %7s %s\n", label, ms.c_str(), ratios[PIXDEV],
              ratios[NWAYS], ratio(b.jit, ratios[JIT]).c_str(),
              ratio(!b.before.empty(), ratios[BEFORE]).c_str(), target.c_str());
}

std::string target(double limit, double got) {
  char t[32];
  std::snprintf(t, sizeof t, "<= %.2f%s", limit, got <= limit ? "" : " MISSED");
  return t;
}

void printmeans(const char *label, const means &m, const bench &b, double limit) {
  double r[NWAYS + 1];
  for (int w = 0; w <= NWAYS; w++) r[w] = m.of(w);
  printrow(label, "", r, b, target(limit, r[PIXDEV]));
}

}  // namespace

int main(int argc, char **argv) {
  int runs = 5;
  bool onlyours = false, header = true;
  const char *only = nullptr;
  std::string before;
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
    } else if (a == "--before" && i + 1 < argc) {
      before = argv[++i];
    } else if (a == "--help") {
      std::printf(
          "usage: engine_bench [--runs N] [--only NAME] [--pixvm-only] [--no-header]\n"
          "                    [--before BIN]\n"
          "Each program of bench/engine under `pixdev run --headless`, stock lua5.1 and\n"
          "`luajit -joff`, start-up subtracted, and on PIXVM's VM in this process: the\n"
          "median CPU time of N alternating runs (default 5) and the ratios over\n"
          "lua5.1's, then their geometric means. --pixvm-only runs the in-process side\n"
          "alone. --before BIN adds the ratio of pixdev and PIXVM of another build (its\n"
          "bin folder), run in turn with the others.\n");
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
  const prog progs[] = {
      {"fib", "calls", {chunk_fib, chunk_fib_size}, true},
      {"sieve", "array stores and loads", {chunk_sieve, chunk_sieve_size}, true},
      {"sort", "comparisons, swaps", {chunk_sort, chunk_sort_size}, true},
      {"strings", "number to text, interning", {chunk_strings, chunk_strings_size}, true},
      {"concat", "concatenation", {chunk_concat, chunk_concat_size}, true},
      {"numhash", "number-key hash", {chunk_numhash, chunk_numhash_size}, true},
      {"closures", "closure calls, upvalues", {chunk_closures, chunk_closures_size}, true},
      {"methods", "method calls", {chunk_methods, chunk_methods_size}, true},
      {"libcalls", "library calls", {chunk_libcalls, chunk_libcalls_size}, true},
      {"mkclosure", "closure making", {chunk_mkclosure, chunk_mkclosure_size}, false},
      {"varargs", "vararg calls", {chunk_varargs, chunk_varargs_size}, false},
      {"pcall", "protected calls, errors", {chunk_pcall, chunk_pcall_size}, false},
      {"queue", "queues, insert, remove", {chunk_queue, chunk_queue_size}, false},
      {"comparators", "comparator functions", {chunk_comparators, chunk_comparators_size}, false},
      {"strbuild", "string building", {chunk_strbuild, chunk_strbuild_size}, false},
      {"nqueens", "backtracking", {chunk_nqueens, chunk_nqueens_size}, false},
      {"bintree", "allocation, collection", {chunk_bintree, chunk_bintree_size}, false},
      {"fields", "record fields", {chunk_fields, chunk_fields_size}, false},
      {"matrix", "nested arrays", {chunk_matrix, chunk_matrix_size}, false},
      {"collatz", "arithmetic, while loops", {chunk_collatz, chunk_collatz_size}, false},
  };
  const prog empty = {"empty", "start-up", {chunk_empty, chunk_empty_size}, false};
  pin();

  bench b;
  b.out = b.dir / "out";
  b.before = before;
  if (!onlyours) {
    if (b.dir.path.empty() || !have("lua5.1") || !have("luac5.1")) {
      std::fprintf(stderr, "engine_bench: needs lua5.1 and luac5.1 (apt-get install lua5.1)\n");
      return 1;
    }
    b.jit = have("luajit");
    if (!b.jit)
      std::fprintf(stderr,
                   "engine_bench: luajit is not installed (apt-get install luajit): its "
                   "column is left out\n");
    // The image is made by a first run, not timed.
    if (!b.prepare(empty) || cputime(b.command(PIXDEV, empty.name), b.out) < 0 ||
        (!before.empty() && cputime(b.command(BEFORE, empty.name), b.out) < 0)) {
      std::fprintf(stderr, "engine_bench: the empty program did not run (see %s)\n", b.out.c_str());
      return 1;
    }
  }
  std::vector<way> ways = {PIXDEV, STOCK};
  if (b.jit) ways.push_back(JIT);
  if (!before.empty()) ways.push_back(BEFORE);
  if (header && onlyours)
    std::printf("%-34s %10s\n", "figure", "in-process");
  else if (header)
    std::printf("%-34s %10s %10s %7s %8s %7s %7s %s\n", "figure", "PIXVM", "lua5.1", "ratio",
                "in-proc", "luajit", "before", "target");
  int status = 0;
  means all, first;
  std::vector<double> startup[NWAYS];
  for (const prog &p : progs) {
    if (only != nullptr && std::strcmp(only, p.name) != 0) continue;
    char label[64];
    std::snprintf(label, sizeof label, "%s (%s)", p.name, p.kind);
    std::vector<double> inproc, full[NWAYS], bare[NWAYS];
    std::string ours, why;
    if (!onlyours && !b.prepare(p)) why = "its files could not be written";
    for (int i = 0; i < runs && why.empty(); i++) {
      run a = inprocess(p.c);
      ours = a.result;
      if (a.secs < 0) why = "the in-process run failed: " + a.result;
      inproc.push_back(a.secs);
      for (way w : ways) {
        if (!why.empty() || onlyours) break;
        double x = cputime(b.command(w, p.name), b.out);
        double y = cputime(b.command(w, empty.name), b.out);
        if (x < 0 || y < 0)
          why = std::string("the ") + waynames[w] + " run failed (" + readfile(b.out) + ")";
        full[w].push_back(x);
        bare[w].push_back(y);
      }
    }
    if (why.empty() && !onlyours && ours != b.answer(p))
      why = "the in-process answer is " + ours + ", lua5.1's " + b.answer(p);
    if (!why.empty()) {
      std::printf("%-34s failed: %s\n", label, why.c_str());
      status = 1;
      continue;
    }
    if (onlyours) {
      std::printf("%-34s %8.1fms\n", label, median(inproc) * 1e3);
      continue;
    }
    row r;
    for (way w : ways) {
      r.net[w] = median(full[w]) - median(bare[w]);
      startup[w].insert(startup[w].end(), bare[w].begin(), bare[w].end());
    }
    r.inproc = median(inproc);
    double ratios[NWAYS + 1] = {};
    for (way w : ways) ratios[w] = r.net[w] / r.net[STOCK];
    ratios[NWAYS] = r.inproc / r.net[STOCK];
    char ms[32];
    std::snprintf(ms, sizeof ms, "%8.1fms %8.1fms", r.net[PIXDEV] * 1e3, r.net[STOCK] * 1e3);
    printrow(label, ms, ratios, b, target(1.05, ratios[PIXDEV]));
    all.add(r);
    if (p.first) first.add(r);
  }
  if (all.n > 1) {
    printmeans("geometric mean, all programs", all, b, 0.80);
    if (first.n > 1) printmeans("geometric mean, the first nine", first, b, 0.70);
  }
  if (!startup[PIXDEV].empty()) {
    double ms = median(startup[PIXDEV]), ss = median(startup[STOCK]);
    std::printf("%-34s %8.1fms %8.1fms %7.3f %8s %7s %7s (CPU time, subtracted above)\n",
                "start-up, empty program", ms * 1e3, ss * 1e3, ms / ss, "",
                ratio(b.jit, b.jit ? median(startup[JIT]) / ss : 0).c_str(),
                ratio(!before.empty(), before.empty() ? 0 : median(startup[BEFORE]) / ss).c_str());
  }
  if (only == nullptr) {
    double us = loadtime();
    std::printf("%-34s %8.1fus\n", "load and verify a 4 KB chunk", us);
    if (us < 0) status = 1;
  }
  return status;
}
