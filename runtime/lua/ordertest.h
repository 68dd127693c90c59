/*
** ordertest.h: the VM's order and equality tests, two numbers compared
** in line.
**
** EQ, LT and LE on two numbers are most of a game's tests (coordinates,
** loop bounds, timers, a key's state), and Lua's VM calls out of line for
** every one of them.  The build's copies of lvm.c include this file and
** test through these (cmake/lua.cmake): two numbers compare here,
** everything else goes the way it always went, so every result and every
** error is Lua's own.
*/
#ifndef ordertest_h
#define ordertest_h

#include "lobject.h"
#include "lstate.h"
#include "lvm.h"

static int lessequal(lua_State *L, const TValue *l, const TValue *r);

/* A test of two numbers calls nothing, so it needs nothing of Protect: no
   pc saved for an error, no base to reload after a call. */
#define pix_numprotect(l, r, x)           \
  {                                       \
    if (ttisnumber(l) && ttisnumber(r)) { \
      x;                                  \
    } else                                \
      Protect(x);                         \
  }

static inline int pix_equalobj(lua_State *L, const TValue *l, const TValue *r) {
  if (ttisnumber(l) && ttisnumber(r)) return luai_numeq(nvalue(l), nvalue(r));
  return equalobj(L, l, r);
}

static inline int pix_lessthan(lua_State *L, const TValue *l, const TValue *r) {
  if (ttisnumber(l) && ttisnumber(r)) return luai_numlt(nvalue(l), nvalue(r));
  return luaV_lessthan(L, l, r);
}

static inline int pix_lessequal(lua_State *L, const TValue *l, const TValue *r) {
  if (ttisnumber(l) && ttisnumber(r)) return luai_numle(nvalue(l), nvalue(r));
  return lessequal(L, l, r);
}

#endif
