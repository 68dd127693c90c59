// glib.cpp: table g.
#include "devlib/glib.h"

extern "C" {
#include "lauxlib.h"
}

#include "devlib/gbind.h"

namespace {

// The order is fixed: scripts that walk g see it in this order.
#define G_REG(name) {#name, g_##name},
const luaL_Reg gfuncs[] = {G_FUNCTIONS(G_REG){nullptr, nullptr}};
#undef G_REG

}  // namespace

int g_open(lua_State *L) {
  luaL_register(L, "g", gfuncs);
  return 1;
}
