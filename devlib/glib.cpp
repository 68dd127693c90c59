// glib.cpp: table g.
#include "devlib/glib.h"

extern "C" {
#include "lauxlib.h"
}

#include "devlib/gbind.h"

namespace {

// The order is fixed: scripts that walk g see it in this order.
const luaL_Reg gfuncs[] = {
    {"print", g_print},       {"key", g_key},       {"pixl", g_pixl},
    {"sprite", g_sprite},     {"tstpixel", g_tstpixel}, {"clear", g_clear},
    {"setcolor", g_setcolor}, {"letter", g_letter}, {"misc", g_misc},
    {"wait", g_wait},         {"fill", g_fill},     {"refresh", g_refresh},
    {"random", g_random},     {"inputnum", g_inputnum}, {"cont", g_cont},
    {"int", g_int},           {"state", g_state},   {nullptr, nullptr},
};

}  // namespace

int g_open(lua_State *L) {
  luaL_register(L, "g", gfuncs);
  return 1;
}
