// train.cpp: the workload behind the Lua core's profile-guided build.
//
// Runs each program of bench/engine once, as engine_bench runs PIXVM's side
// (the VM, its environment, the bounded heap emptied before each), on the
// instrumented copy of the Lua core; the build then compiles the real core
// with the counts this leaves.  Quiet unless a program fails (status 1).
#include "runtime/heap.h"
#include "runtime/lua/envlib.h"
#include "runtime/lua/luaapi.h"

#include <cstdint>
#include <cstdio>

struct trainchunk {
  const char *name;
  const uint8_t *bytes;
  uint32_t size;
};
extern const trainchunk trainchunks[];  // ends with a null name

int main() {
  int status = 0;
  for (const trainchunk *p = trainchunks; p->name != nullptr; p++) {
    heapreset(HEAPSIZE);
    lua_State *L = lua_newstate(heaplua, nullptr);
    if (L == nullptr) return 1;
    rt_opentable(L);
    rt_openlib(L);
    lua_settop(L, 0);
    int st = rt_loadbytes(L, p->bytes, p->size, "=train");
    if (st == 0) st = lua_pcall(L, 0, 1, 0);
    if (st != 0) {
      const char *e = lua_tostring(L, -1);
      std::fprintf(stderr, "train: %s: %s\n", p->name, e != nullptr ? e : "?");
      status = 1;
    }
    lua_close(L);
  }
  return status;
}
