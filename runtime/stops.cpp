// stops.cpp: stop requests turned into a hook on the script's state.
#include "runtime/stops.h"

#include "platform/dos.h"
#include "runtime/lua/luaapi.h"

namespace {

lua_State *volatile watched = nullptr;

// Between two instructions the script holds nothing of the device's
// half-done: the program may end here.
void stophook(lua_State *L, lua_Debug *) {
  lua_sethook(L, nullptr, 0, 0);
  stopcheck();
}

// In a signal's handler: only lua_sethook, which is made for it.
void onstopasked() {
  lua_State *L = watched;
  if (L) lua_sethook(L, stophook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
}

}  // namespace

void stops_watch(lua_State *L) {
  onstop(nullptr);
  watched = L;
  if (L) onstop(onstopasked);
}
