/*
** numargs.c: a C function's arguments read as numbers in one call, the
** runtime VM's addition to Lua's API (numargs.h).  Compiled as one of
** Lua's core files, with its flags.
*/

#define numargs_c
#define LUA_CORE

#include "lua.h"

#include "lobject.h"
#include "lstate.h"
#include "lvm.h"
#include "numargs.h"

/* Arguments i+1..n, some of them not numbers or missing, each converted
   as lua_tonumber converts it; bits holds those before i. */
#if defined(__GNUC__)
__attribute__((noinline))
#endif
static int pix_tonumbersfrom (lua_State *L, int i, int n, lua_Number *out,
                              unsigned *isnum, unsigned bits) {
  int top = cast_int(L->top - L->base);
  for (; i < n; i++) {
    TValue v;
    const TValue *o = L->base + i;
    if (i < top && tonumber(o, &v)) {
      out[i] = nvalue(o);
      bits |= 1u << i;
    }
    else
      out[i] = 0;
  }
  if (isnum) *isnum = bits;
  return top;
}

/* The common case in a loop of its own: every argument is a number. */
LUA_API int pix_tonumbers (lua_State *L, int n, lua_Number *out, unsigned *isnum) {
  const TValue *base = L->base;
  int i, top = cast_int(L->top - base);
  api_check(L, n >= 0 && n <= 16 && n <= L->ci->top - base);
  if (n > top) return pix_tonumbersfrom(L, 0, n, out, isnum, 0);
  /* A few arguments: an unrolled loop only costs its entry. */
#pragma GCC unroll 1
  for (i = 0; i < n; i++) {
    if (!ttisnumber(base + i))
      return pix_tonumbersfrom(L, i, n, out, isnum, (1u << i) - 1);
    out[i] = nvalue(base + i);
  }
  if (isnum) *isnum = (1u << n) - 1;
  return top;
}
