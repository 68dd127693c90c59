// gcpace.cpp: the record of a chunk's requests to the allocator.
#include "tests/runtime/lua/gcpace.h"

extern "C" {
#include "lua.h"
}

#include "runtime/lua/luaapi.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The hash covers sizes alone, not block addresses, which differ from one process to the next, so
// records of two runs can be compared.
struct record {
  uint64_t requests = 0, frees = 0;
  uint64_t hash = 1469598103934665603u;  // FNV-1a over the sizes
};

void mix(record &r, uint64_t v) {
  for (int i = 0; i < 8; i++) {
    r.hash ^= (v >> (8 * i)) & 0xffu;
    r.hash *= 1099511628211u;
  }
}

void *recorded(void *ud, void *block, size_t osize, size_t nsize) {
  record &r = *static_cast<record *>(ud);
  r.requests++;
  // A new block counts as old size 0 whatever osize holds; each request thus feeds exactly two
  // values to the hash.
  mix(r, block == nullptr ? 0 : osize);
  mix(r, nsize);
  // Lua frees by asking for size 0. A null block counts too, and std::free accepts it.
  if (nsize == 0) {
    r.frees++;
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, nsize);
}

}  // namespace

std::string gcpace(const std::string &chunk) {
  record r;
  lua_State *L = lua_newstate(recorded, &r);
  if (L == nullptr) return "failed: no state";
  int st = rt_loadbytes(L, chunk.data(), chunk.size(), "=pace");
  if (st == 0) st = lua_pcall(L, 0, 0, 0);
  std::string out;
  if (st != 0) {
    const char *m = lua_tostring(L, -1);
    out = std::string("failed: ") + (m != nullptr ? m : "?");
  } else {
    char s[80];
    std::snprintf(s, sizeof s, "%llu %llu %016llx", (unsigned long long)r.requests,
                  (unsigned long long)r.frees, (unsigned long long)r.hash);
    out = s;
  }
  // Closing sends its frees through recorded as well, so r must still be alive, and out was filled
  // beforehand to leave them uncounted.
  lua_close(L);
  return out;
}
