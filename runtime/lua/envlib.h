// envlib.h: the script environment's openers besides the device library.
//
// Each registers its table with luaL_register (so it is also in the
// registry's table of loaded modules) and leaves it on the stack.
#pragma once

struct lua_State;

// The names each table holds, in their order of registration: the openers
// below register exactly these, and pixc checks the names a script uses
// against them.
inline constexpr const char *tablenames[] = {"getn", "maxn", "insert", "remove", "setn"};
inline constexpr const char *libnames[] = {"assert",   "collectgarbage", "error", "next",  "pcall",
                                           "tonumber", "tostring",       "type",  "unpack"};
// Set after libnames, each a closure over its iterator.
inline constexpr const char *libiterators[] = {"ipairs", "pairs"};

// "table": getn, maxn, insert, remove, setn.
int rt_opentable(lua_State *L);

// "lib": assert, collectgarbage, error, next, pcall, tonumber, tostring,
// type, unpack, then ipairs and pairs as closures over their iterators.
int rt_openlib(lua_State *L);
