// The bounded script heap: the balloon game's peak use and the room it
// leaves, and the allocator's speed under Lua's garbage-collected churn
// and under string programs, against the plain list-walking first fit it
// replaced (the tests' reference, which places every block alike) and the
// C library's allocator.
#include "game/gamechunk.h"
#include "launcher/handover.h"
#include "platform/dos.h"
#include "platform/plat.h"
#include "runtime/heap.h"
#include "runtime/lua/luaapi.h"
#include "runtime/lua/envlib.h"
#include "runtime/pixvm.h"
#include "tests/runtime/firstfit.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

extern const uint8_t chunk_concat[];
extern const uint32_t chunk_concat_size;
extern const uint8_t chunk_livestrings[];
extern const uint32_t chunk_livestrings_size;

namespace {

std::string imagedir;

void removeimage() { std::filesystem::remove_all(imagedir); }

void opendevice() {
  if (!imagedir.empty()) return;
  char tmpl[] = "/tmp/pixheap-XXXXXX";
  imagedir = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
  setenv("PIXDEV_IMAGE", (imagedir + "/device.img").c_str(), 1);
  atexit(removeimage);
  plat_hw();
}

void addkey(hwpage *hw, uint64_t ms, uint8_t row, uint8_t col, uint8_t down) {
  hwkey &k = hw->keys[hw->nkeys++];
  k = {};
  k.at = hw->now + ms * 1000000u;
  k.row = row;
  k.col = col;
  k.down = down;
}

// The game in-process: the chunk in device memory, a key script that
// starts play, moves and shoots for 40 s of device time and quits.
void GameHeap(benchmark::State &state) {
  opendevice();
  uint32_t lin = 0x90010;
  std::memcpy(plat_mem() + lin, gamechunk, gamechunk_size);
  uint8_t block[6] = {
      0x00, 0x90, 0x10, 0x00, uint8_t(gamechunk_size), uint8_t(gamechunk_size >> 8)};
  char arg[HANDOVER_ARGLEN];
  handover_encode(block, arg);
  char name[] = "A:\\PIXVM.EXE";
  char *argv[] = {name, arg, nullptr};
  int status = -1;
  for (auto _ : state) {
    plat_sync();
    hwpage *hw = plat_hw();
    hw->nkeys = hw->keynext = 0;
    addkey(hw, 7500, 1, 5, 1);
    addkey(hw, 7600, 1, 5, 0);
    addkey(hw, 9000, 9, 1, 1);
    addkey(hw, 12000, 9, 1, 0);
    for (uint64_t t = 13000; t < 45000; t += 700) {
      addkey(hw, t, 1, 5, 1);
      addkey(hw, t + 100, 1, 5, 0);
    }
    addkey(hw, 48000, 10, 1, 1);
    addkey(hw, 48500, 10, 1, 0);
    heapreset(HEAPSIZE);
    int out = dup(1), nul = open("/dev/null", O_WRONLY);
    dup2(nul, 1);
    status = pixvm(2, argv);
    dup2(out, 1);
    close(out);
    close(nul);
  }
  if (status != 0) state.SkipWithError("the game did not end with status 0");
  state.counters["heap"] = HEAPSIZE;
  state.counters["peak"] = heappeak();
  state.counters["room_left"] = HEAPSIZE - heappeak();
}
BENCHMARK(GameHeap)->Iterations(1)->Unit(benchmark::kMillisecond);

void *cheap(void *, void *p, size_t, size_t n) {
  if (n == 0) {
    free(p);
    return nullptr;
  }
  return realloc(p, n);
}

// Arg 0: the script heap; 1: the reference first fit; 2: the C library.
lua_Alloc allocator(benchmark::State &state, const char *&name) {
  static const char *names[] = {"heap", "firstfit", "malloc"};
  static const lua_Alloc fs[] = {heaplua, firstfit::lua, cheap};
  heapreset(HEAPSIZE);
  firstfit::reset(HEAPSIZE);
  name = names[state.range(0)];
  return fs[state.range(0)];
}

// Tables and strings made and dropped while the collector runs: the
// allocation pattern of a script at play.
void LuaChurn(benchmark::State &state) {
  const char *name;
  lua_State *L = lua_newstate(allocator(state, name), nullptr);
  if (L == nullptr) {
    state.SkipWithError("no state");
    return;
  }
  state.SetLabel(name);
  lua_createtable(L, 64, 0);  // a few survivors, replaced in turn
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; i++, n++) {
      lua_createtable(L, 4, 2);
      lua_pushfstring(L, "item %d", n);
      lua_setfield(L, -2, "name");
      lua_rawseti(L, -2, (n % 64) + 1);
    }
  }
  lua_close(L);
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(LuaChurn)->Arg(0)->Arg(1)->Arg(2);

struct chunk {
  const uint8_t *bytes;
  uint32_t size;
};

// A whole program on a fresh state with "table" and "lib", once per
// iteration.
void program(benchmark::State &state, chunk prog) {
  const char *name;
  lua_Alloc f = allocator(state, name);
  state.SetLabel(name);
  for (auto _ : state) {
    lua_State *L = lua_newstate(f, nullptr);
    if (L == nullptr) {
      state.SkipWithError("no state");
      return;
    }
    rt_opentable(L);
    rt_openlib(L);
    lua_settop(L, 0);
    int st = rt_loadbytes(L, prog.bytes, prog.size, "=bench");
    if (st == 0) st = lua_pcall(L, 0, 1, 0);
    if (st != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      lua_close(L);
      return;
    }
    lua_close(L);
  }
}

// bench/runtime/concat.lua: strings grown by concatenation and dropped;
// few blocks are free at a time.
void Concat(benchmark::State &state) { program(state, {chunk_concat, chunk_concat_size}); }
BENCHMARK(Concat)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// bench/runtime/livestrings.lua: concatenation among live strings; many
// blocks are free between live ones. (The engine benchmark's string
// program itself does not fit the script heap: it ends in "ERR".)
void LiveStrings(benchmark::State &state) {
  program(state, {chunk_livestrings, chunk_livestrings_size});
}
BENCHMARK(LiveStrings)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
