// luaapi.h: the Lua C API as C++ code includes it.
#pragma once

extern "C" {
#include "lua.h"
#include "lauxlib.h"
}

// lua_load of the n bytes at bytes as the chunk name, read where they lie.
inline int rt_loadbytes(lua_State *L, const void *bytes, size_t n, const char *name) {
  struct span {
    const void *p;
    size_t n;
  } s{bytes, n};
  lua_Reader once = [](lua_State *, void *ud, size_t *size) -> const char * {
    auto *left = static_cast<span *>(ud);
    *size = left->n;
    left->n = 0;
    return *size ? static_cast<const char *>(left->p) : nullptr;
  };
  return lua_load(L, once, &s, name);
}
