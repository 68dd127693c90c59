// envlib.h: the script environment's openers besides the device library.
//
// Each registers its table with luaL_register (so it is also in the
// registry's table of loaded modules) and leaves it on the stack.
#pragma once

struct lua_State;

// "table": getn, maxn, insert, remove, setn.
int rt_opentable(lua_State *L);

// "lib": assert, collectgarbage, error, next, pcall, tonumber, tostring,
// type, unpack, then ipairs and pairs as closures over their iterators.
int rt_openlib(lua_State *L);
