// glib.cpp: table g.
#include "devlib/glib.h"

extern "C" {
#include "lauxlib.h"
}

#include "devlib/gargs.h"
#include "devlib/gbind.h"

namespace {

// The order is fixed: scripts that walk g see it in this order.
#define G_REG(name) {#name, g_##name},
const luaL_Reg gfuncs[] = {G_FUNCTIONS(G_REG){nullptr, nullptr}};
#undef G_REG

// The table of argument counts has a row for each function, in this order.
#define G_NAMESTR(name) #name,
constexpr const char *gorder[] = {G_FUNCTIONS(G_NAMESTR)};
#undef G_NAMESTR
constexpr bool argsinorder() {
  if (sizeof gorder / sizeof *gorder != GA_COUNT) return false;
  for (int f = 0; f < GA_COUNT; f++)
    for (int k = 0; gorder[f][k] || gargtable[f].name[k]; k++)
      if (gorder[f][k] != gargtable[f].name[k]) return false;
  return true;
}
static_assert(argsinorder(), "G_ARGS and G_FUNCTIONS name the same functions in one order");

}  // namespace

int g_open(lua_State *L) {
  luaL_register(L, "g", gfuncs);
  return 1;
}
