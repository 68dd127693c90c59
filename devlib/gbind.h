// gbind.h: the functions of table g and their argument conversion.
#pragma once

#include <cstdint>

extern "C" {
#include "lua.h"
}

#include "runtime/lua/numargs.h"
#include "runtime/lua/pixnum.h"

// Argument i as a 16-bit integer (a non-number reads as 0) and its low byte.
inline int16_t argint(lua_State *L, int i) { return pix_toint16(float(lua_tonumber(L, i))); }
inline uint8_t argbyte(lua_State *L, int i) { return uint8_t(argint(L, i) & 0xFF); }

// Arguments 1..N in one call, each as argbyte reads it, into b; returns the
// argument count, as lua_gettop. Bit i of *isnum (when given) tells whether
// argument i+1 is a number or a string that reads as one, as lua_isnumber.
template <int N>
[[gnu::always_inline]] inline int argbytes(lua_State *L, uint8_t (&b)[N],
                                           unsigned *isnum = nullptr) {
  lua_Number v[N];
  int n = pix_tonumbers(L, N, v, isnum);
  for (int i = 0; i < N; i++) b[i] = uint8_t(pix_toint16(float(v[i])) & 0xFF);
  return n;
}

// Graphics (lgraph.cpp).
int g_pixl(lua_State *L);
int g_tstpixel(lua_State *L);
int g_fill(lua_State *L);
int g_clear(lua_State *L);
int g_refresh(lua_State *L);
int g_sprite(lua_State *L);
int g_letter(lua_State *L);
int g_setcolor(lua_State *L);

// Input and console (linput.cpp).
int g_print(lua_State *L);
int g_key(lua_State *L);
int g_inputnum(lua_State *L);

// System (lsys.cpp).
int g_wait(lua_State *L);
int g_random(lua_State *L);
int g_cont(lua_State *L);
int g_int(lua_State *L);
int g_state(lua_State *L);
int g_misc(lua_State *L);

// Sprite slots 1..5, filled by g.state(i, s) and drawn by g.sprite(x, y, i).
// Returns the bytes of slot n and sets *len, or NULL for an empty slot or a
// number outside 1..5.
const uint8_t *slotbytes(uint8_t n, size_t *len);
