// engine_bench: the runtime VM against Debian's stock lua5.1.
//
// Each program runs on luavm in-process (chunk written by pixc at build
// time) and on the stock interpreter as a process, whose start-up time,
// measured alone, is taken off.  Best of three runs each; the ratio is
// ours over stock.  Then the time to load and verify a chunk of about
// 4 KB.
#include "runtime/lua/envlib.h"
#include "runtime/luaapi.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define CHUNK(p)                          \
  extern const uint8_t chunk_##p[];       \
  extern const uint32_t chunk_##p##_size;
CHUNK(fib)
CHUNK(sieve)
CHUNK(sort)
CHUNK(strings)
CHUNK(loadme)

namespace {

using clk = std::chrono::steady_clock;

double since(clk::time_point t) { return std::chrono::duration<double>(clk::now() - t).count(); }

struct chunk {
  const uint8_t *bytes;
  uint32_t size;
};

const char *readonce(lua_State *, void *ud, size_t *n) {
  chunk *c = static_cast<chunk *>(ud);
  if (c->size == 0) return nullptr;
  *n = c->size;
  c->size = 0;
  return reinterpret_cast<const char *>(c->bytes);
}

lua_State *newstate() {
  lua_State *L = luaL_newstate();
  rt_opentable(L);
  rt_openlib(L);
  lua_settop(L, 0);
  return L;
}

// Runs the chunk once on luavm; its result as text in RESULT.
double ours(chunk c, std::string &result) {
  lua_State *L = newstate();
  clk::time_point t = clk::now();
  int st = lua_load(L, readonce, &c, "=bench");
  if (st == 0) st = lua_pcall(L, 0, 1, 0);
  double s = since(t);
  result = lua_isstring(L, -1) ? lua_tostring(L, -1) : "?";
  if (st != 0) result = "error: " + result;
  lua_close(L);
  return s;
}

double stock(const std::string &args, std::string &result) {
  std::string cmd = "lua5.1 " + args;
  clk::time_point t = clk::now();
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return 0;
  char buf[128];
  result.clear();
  while (std::fgets(buf, sizeof buf, p) != nullptr) result += buf;
  int st = pclose(p);
  double s = since(t);
  if (st != 0) result = "error";
  return s;
}

double stockprogram(const char *name, std::string &result) {
  std::string path = std::string(BENCH_DIR) + "/" + name + ".lua";
  return stock("-e \"io.write(string.format('%g', dofile('" + path + "')))\"", result);
}

template <class F>
double best(F f) {
  double b = 1e9;
  for (int i = 0; i < 3; i++) {
    double s = f();
    if (s < b) b = s;
  }
  return b;
}

}  // namespace

int main() {
  struct {
    const char *name;
    chunk c;
  } progs[] = {
      {"fib", {chunk_fib, chunk_fib_size}},
      {"sieve", {chunk_sieve, chunk_sieve_size}},
      {"sort", {chunk_sort, chunk_sort_size}},
      {"strings", {chunk_strings, chunk_strings_size}},
  };
  std::string r;
  double startup = best([&] { return stock("-e \"\"", r); });
  std::printf("%-8s %10s %10s %7s   %s\n", "program", "luavm ms", "stock ms", "ratio", "results");
  double tours = 0, tstock = 0;
  for (auto &p : progs) {
    std::string ro, rs;
    double o = best([&] { return ours(p.c, ro); });
    double s = best([&] { return stockprogram(p.name, rs); }) - startup;
    tours += o;
    tstock += s;
    std::printf("%-8s %10.1f %10.1f %7.3f   %s / %s\n", p.name, o * 1e3, s * 1e3, o / s, ro.c_str(),
                rs.c_str());
  }
  std::printf("%-8s %10.1f %10.1f %7.3f   (goal: at most 1.05)\n", "total", tours * 1e3,
              tstock * 1e3, tours / tstock);
  std::printf("stock lua5.1 start-up taken off: %.1f ms\n", startup * 1e3);

  lua_State *L = newstate();
  const int n = 20000;
  clk::time_point t = clk::now();
  for (int i = 0; i < n; i++) {
    chunk c{chunk_loadme, chunk_loadme_size};
    if (lua_load(L, readonce, &c, "=load") != 0) {
      std::printf("load failed: %s\n", lua_tostring(L, -1));
      return 1;
    }
    lua_settop(L, 0);
  }
  double s = since(t);
  std::printf("load and verify a %u-byte chunk: %.1f us\n", unsigned(chunk_loadme_size), s / n * 1e6);
  lua_close(L);
  return 0;
}
