// chunkrun.cpp: a bounded state for untrusted chunks.
#include "fuzz/chunkrun.h"

#include "runtime/heap.h"
#include "runtime/lua/envlib.h"
#include "runtime/lua/luaapi.h"

#include <cstdlib>

// Takes one chunk through a fresh Lua state: the libraries first when it is to run, then the load,
// then a protected call under the count hook. heapbounded keeps the state's byte total in a
// heapbudget, so one budget serves one state.
void *heapbounded(void *ud, void *p, size_t osize, size_t nsize) {
  heapbudget *b = static_cast<heapbudget *>(ud);
  if (nsize == 0) {
    std::free(p);
    b->used -= osize;
    return nullptr;
  }
  // Only growth is held to the limit. With limit 100 and 90 used, a block of 10 may grow to 20 but
  // not to 21; a refusal leaves block and count alone.
  if (b->limit != 0 && nsize > osize && b->used + (nsize - osize) > b->limit) return nullptr;
  void *q = std::realloc(p, nsize);
  if (q != nullptr) b->used = b->used - osize + nsize;
  return q;
}

namespace {

// The count hook stops a run that exceeds its steps. From then on it raises
// at every instruction, so that a loop of protected calls, which would catch
// one error a round, cannot keep the run going: the error reaches the
// outermost call in as many instructions as there are frames.
void outofsteps(lua_State *L, lua_Debug *) {
  lua_sethook(L, outofsteps, LUA_MASKCOUNT, 1);
  luaL_error(L, "out of steps");
}

// Copies the message, as lua_close frees Lua's own string.
std::string top(lua_State *L) {
  const char *s = lua_tostring(L, -1);
  return s != nullptr ? s : "(not a string)";
}

int opened(lua_State *L) {
  rt_opentable(L);
  rt_openlib(L);
  lua_settop(L, 0);
  return 0;
}

chunkoutcome go(const uint8_t *data, size_t size, size_t heap, int steps, bool run,
                bool scriptheap) {
  chunkoutcome o{-1, -1, ""};
  heapbudget b{0, heap};
  lua_State *L;
  if (scriptheap) {
    heapreset(uint32_t(heap < HEAPSIZE ? heap : HEAPSIZE));
    L = lua_newstate(heaplua, nullptr);
  } else {
    L = lua_newstate(heapbounded, &b);
  }
  if (L == nullptr) {
    o.message = "no state";
    return o;
  }
  // lua_cpcall turns an error in opening the libraries into a status instead of a panic.
  if (run && lua_cpcall(L, opened, nullptr) != 0) {
    o.message = "libraries: " + top(L);
    lua_close(L);
    return o;
  }
  o.load = rt_loadbytes(L, data, size, nullptr);
  if (o.load != 0) {
    o.message = top(L);
  } else if (run) {
    // Set after the load, so steps counts only the chunk's own call.
    lua_sethook(L, outofsteps, LUA_MASKCOUNT, steps);
    o.run = lua_pcall(L, 0, 0, 0);
    if (o.run != 0) o.message = top(L);
  }
  lua_close(L);
  return o;
}

}  // namespace

chunkoutcome chunkload(const uint8_t *data, size_t size, size_t heap) {
  return go(data, size, heap, 0, false, false);
}

chunkoutcome chunkrun(const uint8_t *data, size_t size, const chunkbounds &b) {
  return go(data, size, b.heap, b.steps, true, b.scriptheap);
}
