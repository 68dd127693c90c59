// luaapi.h: the Lua C API as the runtime's C++ code includes it.
#pragma once

extern "C" {
#include "lua.h"
#include "lauxlib.h"
}
