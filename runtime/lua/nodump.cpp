// nodump.cpp: lua_dump without a dumper.
//
// Neither Lua build writes chunks through lua_dump: the runtime has no
// use for it, and pixc writes the device's layout with its own writer.
extern "C" {
#include "lundump.h"
}

int luaU_dump(lua_State *, const Proto *, lua_Writer, void *, int) { return 1; }
