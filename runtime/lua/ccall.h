/*
** ccall.h: the runtime VM's calls and returns, made in line in the common
** case.
**
** A game calls the device library's C functions many times a frame, and
** its own functions a few times; each call went through luaD_precall and
** luaD_poscall out of line.  The runtime VM's copy of lvm.c includes this
** file, calls through pix_precall and pix_call and returns from a Lua
** function through pix_poscall (cmake/lua.cmake).  The common case is
** made here: a C function, or a Lua function (with varargs too, unless
** it has the old `arg' table to make), with no call or return hook set,
** room for another CallInfo and for the function's stack.  It does what
** luaD_precall and luaD_poscall do in that case, store for store, after
** the run check of a call's frame that luaD_precall makes first.
** Everything else (a value with a __call metamethod or none, an `arg'
** table, a hook, a stack or a CallInfo list to grow, with its "stack
** overflow") goes to Lua's own functions as before, so every error and
** every hook is Lua's own.  A return closes the frame's upvalues through
** luaF_close only when one is open there.
*/
#ifndef ccall_h
#define ccall_h

#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lobject.h"
#include "lstate.h"
#include "runcheck.h"

/* The calls are made in the VM's own body, not behind a call of their own. */
#if defined(__GNUC__)
#define pix_inline inline __attribute__((always_inline))
#else
#define pix_inline inline
#endif

/* Room above the stack top for n more slots, without growing the stack. */
#define pix_room(L, n) ((char *)(L)->stack_last - (char *)(L)->top > (n) * (int)sizeof(TValue))

/* Lua function p's frame entered, with its base and its arguments in
   place: the rest of its stack nil. */
static pix_inline int pix_frame(lua_State *L, StkId func, StkId base, Proto *p, int nresults) {
  CallInfo *ci = ++L->ci;
  StkId st;
  ci->func = func;
  L->base = ci->base = base;
  ci->top = base + p->maxstacksize;
  L->savedpc = p->code;
  ci->tailcalls = 0;
  ci->nresults = nresults;
  for (st = L->top; st < ci->top; st++) setnilvalue(st);
  L->top = ci->top;
  return PCRLUA;
}

/* A Lua function's frame: its fixed parameters, the missing ones nil. */
static pix_inline int pix_enterlua(lua_State *L, StkId func, int nresults) {
  StkId base = func + 1;
  Proto *p = clvalue(func)->l.p;
  pix_callframe(L, func);
  L->ci->savedpc = L->savedpc;
  if (L->top > base + p->numparams) L->top = base + p->numparams;
  return pix_frame(L, func, base, p, nresults);
}

/* A vararg function's frame, when it has no `arg' table to make: the
   missing fixed parameters nil, then the fixed ones moved above the
   arguments (which stay below its base as its varargs), as
   adjust_varargs does. */
static pix_inline int pix_entervararg(lua_State *L, StkId func, int nresults) {
  Proto *p = clvalue(func)->l.p;
  int nfix = p->numparams, actual = cast_int(L->top - func) - 1, i;
  StkId base, fixed;
  pix_callframe(L, func);
  L->ci->savedpc = L->savedpc;
  for (; actual < nfix; ++actual) setnilvalue(L->top++);
  fixed = L->top - actual;
  base = L->top;
  for (i = 0; i < nfix; i++) {
    setobjs2s(L, L->top++, fixed + i);
    setnilvalue(fixed + i);
  }
  return pix_frame(L, func, base, p, nresults);
}

/* What luaD_poscall does without a return hook: the results from first
   up moved to the function slot, as many as the call wanted. */
static pix_inline int pix_return(lua_State *L, StkId first) {
  CallInfo *ci = L->ci--;
  StkId res = ci->func;
  int wanted = ci->nresults, i;
  L->base = (ci - 1)->base;
  L->savedpc = (ci - 1)->savedpc;
  for (i = wanted; i != 0 && first < L->top; i--) setobjs2s(L, res++, first++);
  while (i-- > 0) setnilvalue(res++);
  L->top = res;
  return wanted - LUA_MULTRET;
}

/* What luaD_poscall returns, Lua's own function doing it with a return hook. */
static pix_inline int pix_poscall(lua_State *L, StkId first) {
  if (L->hookmask & LUA_MASKRET) return luaD_poscall(L, first);
  return pix_return(L, first);
}

/* A C function called, and its results moved to its function slot. */
static pix_inline int pix_callc(lua_State *L, StkId func, int nresults) {
  CallInfo *ci;
  int n;
  pix_callframe(L, func);
  L->ci->savedpc = L->savedpc;
  ci = ++L->ci;
  ci->func = func;
  L->base = ci->base = func + 1;
  ci->top = L->top + LUA_MINSTACK;
  ci->nresults = nresults;
  n = (*clvalue(func)->c.f)(L);
  if (n < 0) return PCRYIELD;
  pix_poscall(L, L->top - n); /* the function may have set a return hook */
  return PCRC;
}

/* Whether the common case holds for a C function at func. */
static inline int pix_cfast(lua_State *L, StkId func) {
  return ttisfunction(func) && clvalue(func)->c.isC &&
         !(L->hookmask & (LUA_MASKCALL | LUA_MASKRET)) && L->ci != L->end_ci &&
         pix_room(L, LUA_MINSTACK);
}

/* What luaD_precall returns, with a C function's results in place. */
static pix_inline int pix_precall(lua_State *L, StkId func, int nresults) {
  if (ttisfunction(func) && !clvalue(func)->c.isC) {
    Proto *p = clvalue(func)->l.p;
    if (!(p->is_vararg & VARARG_NEEDSARG) && !(L->hookmask & LUA_MASKCALL) && L->ci != L->end_ci &&
        pix_room(L, p->maxstacksize + p->numparams))
      return p->is_vararg ? pix_entervararg(L, func, nresults) : pix_enterlua(L, func, nresults);
  } else if (pix_cfast(L, func)) {
    return pix_callc(L, func, nresults);
  }
  return luaD_precall(L, func, nresults);
}

/* What luaD_call does, for an iterator's call.  Near the limit of nested
   calls the call goes through luaD_call, which raises "C stack overflow"
   at the limit. */
static inline void pix_call(lua_State *L, StkId func, int nresults) {
  if (!pix_cfast(L, func) || L->nCcalls + 1 >= LUAI_MAXCCALLS) {
    luaD_call(L, func, nresults);
    return;
  }
  L->nCcalls++;
  pix_callc(L, func, nresults);
  L->nCcalls--;
  luaC_checkGC(L);
}

/* luaF_close(L, level) when an open upvalue is at or above level: the
   call is made only when there is one to close. */
#define pix_closeabove(L, level) \
  if (L->openupval != NULL && ngcotouv(L->openupval)->v >= (level)) luaF_close(L, level)

#endif
