/*
** ccall.h: the runtime VM's calls of C functions, made in line.
**
** A game calls the device library's C functions many times a frame, and
** each call went through luaD_precall and luaD_poscall out of line.  The
** runtime VM's copy of lvm.c includes this file and calls through
** pix_precall (cmake/lua.cmake).  The common case is made here: a C
** function, no call or return hook, room for another CallInfo and for the
** function's minimum stack.  It does what luaD_precall and luaD_poscall
** do in that case, store for store, with the run check of a call's frame
** first, as luaD_precall makes it.  Everything else (a Lua function, a
** value with a __call metamethod or none, a hook, a stack or a CallInfo
** list to grow, with its "stack overflow") goes to luaD_precall as
** before, so every error and every hook is Lua's own.
*/
#ifndef ccall_h
#define ccall_h

#include "ldo.h"
#include "lobject.h"
#include "lstate.h"
#include "runcheck.h"

/* What luaD_precall returns, with a C function's results in place. */
static inline int pix_precall(lua_State *L, StkId func, int nresults) {
  CallInfo *ci;
  StkId res, first;
  int n, i;
  if (!ttisfunction(func) || !clvalue(func)->c.isC ||
      (L->hookmask & (LUA_MASKCALL | LUA_MASKRET)) || L->ci == L->end_ci ||
      (char *)L->stack_last - (char *)L->top <= LUA_MINSTACK * (int)sizeof(TValue))
    return luaD_precall(L, func, nresults);
  pix_callframe(L, func);
  L->ci->savedpc = L->savedpc;
  ci = ++L->ci;
  ci->func = func;
  L->base = ci->base = func + 1;
  ci->top = L->top + LUA_MINSTACK;
  ci->nresults = nresults;
  n = (*clvalue(func)->c.f)(L);
  if (n < 0) return PCRYIELD;
  /* The function may have set a return hook. */
  if (L->hookmask & LUA_MASKRET) {
    luaD_poscall(L, L->top - n);
    return PCRC;
  }
  first = L->top - n;
  ci = L->ci--;
  res = ci->func;
  L->base = (ci - 1)->base;
  L->savedpc = (ci - 1)->savedpc;
  for (i = ci->nresults; i != 0 && first < L->top; i--) setobjs2s(L, res++, first++);
  while (i-- > 0) setnilvalue(res++);
  L->top = res;
  return PCRC;
}

#endif
