// envlib.cpp: the tables "table" and "lib" of the script environment.
//
// Both take Lua's own library functions, by name, from the tables that
// Lua's base and table libraries register them from; nothing is
// rewritten.  The globals end up holding g, table and lib only: the base
// library's own opener (which adds _G, _VERSION, print, coroutine, ...)
// is never called.
#include "runtime/lua/envlib.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"

extern const luaL_Reg *const pix_basefuncs;
extern const lua_CFunction pix_ipairs, pix_ipairsaux, pix_pairs, pix_next;
extern const luaL_Reg *const pix_tabfuncs;
}

#include <cstring>

namespace {

lua_CFunction find(const luaL_Reg *l, const char *name) {
  for (; l->name != nullptr; l++)
    if (std::strcmp(l->name, name) == 0) return l->func;
  return nullptr;
}

// Registers the functions NAMES (in that order) of FROM as table LIB.
template <int N>
void openfrom(lua_State *L, const char *lib, const luaL_Reg *from, const char *const (&names)[N]) {
  luaL_Reg regs[N + 1];
  for (int i = 0; i < N; i++) regs[i] = {names[i], find(from, names[i])};
  regs[N] = {nullptr, nullptr};
  luaL_register(L, lib, regs);
}

// A closure holding its iterator as upvalue 1, as the base library makes.
void setiterator(lua_State *L, const char *name, lua_CFunction f, lua_CFunction iter) {
  lua_pushcfunction(L, iter);
  lua_pushcclosure(L, f, 1);
  lua_setfield(L, -2, name);
}

}  // namespace

int rt_opentable(lua_State *L) {
  openfrom(L, "table", pix_tabfuncs, tablenames);
  return 1;
}

int rt_openlib(lua_State *L) {
  openfrom(L, "lib", pix_basefuncs, libnames);
  static_assert(sizeof libiterators / sizeof *libiterators == 2);
  setiterator(L, libiterators[0], pix_ipairs, pix_ipairsaux);
  setiterator(L, libiterators[1], pix_pairs, pix_next);
  return 1;
}
