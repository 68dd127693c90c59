/*
** runcheck.h: the tests the runtime VM makes as it runs a chunk.
**
** The load-time checks (codecheck.cpp) prove that a chunk's code keeps to
** the compiler's shape, and Lua's VM leans on that shape where it reads a
** value's payload without testing its type or trusts the layout of a
** frame.  Each test here makes one such place safe by itself, so that
** code the load-time checks wrongly accept ends with a Lua error, never
** with a read or a write of memory it does not own.  The build's copies of
** lvm.c and ldo.c include this file and call these tests
** (cmake/lua.cmake); each costs a compare or a few on its fast path.
**
** What needs no test: every register, constant, upvalue and prototype
** index of an instruction was proved in range for its function by Lua's
** own verifier, so these hold as long as the closure that runs a frame is
** the one its code belongs to, which the frame test makes sure of.
*/
#ifndef runcheck_h
#define runcheck_h

#include <stdint.h>
#include <stdlib.h>

#include "ldebug.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"

/* The error paths: out of line, and known not to return (they end in
   luaG_runerror, which throws), so the fast paths keep their registers. */
#define pix_cold __attribute__((noinline, cold, noreturn))

#if defined(lvm_c)

/* FORLOOP adds the raw numbers of its three registers; only FORPREP tests
   their types, and only code that keeps to the compiler's shape leaves
   them untouched in between.  The errors are FORPREP's. */
static pix_cold void pix_forerror(lua_State *L, StkId ra, const Instruction *pc) {
  L->savedpc = pc;
  if (!ttisnumber(ra))
    luaG_runerror(L, LUA_QL("for") " initial value must be a number");
  else if (!ttisnumber(ra + 1))
    luaG_runerror(L, LUA_QL("for") " limit must be a number");
  luaG_runerror(L, LUA_QL("for") " step must be a number");
  abort();
}

#define pix_fornumbers(L, ra, pc)                                           \
  (ttisnumber(ra) && ttisnumber((ra) + 1) && ttisnumber((ra) + 2) ? (void)0 \
                                                                  : pix_forerror((L), (ra), (pc)))

/* A frame whose function slot no longer holds its closure would run its
   code with another closure's constants, upvalues and prototypes.  Only an
   open upvalue on the slot can write it, and the call test (ldo.c) keeps
   those off every frame; this is the second line.  A call has just put
   the closure there, so a return into the frame through OP_RETURN tests
   it: a Lua closure whose code holds the frame's pc.  (A return from
   luaD_call, as after a metamethod or an iterator, goes on with the
   closure the VM holds, without reading the slot.)  The slot is emptied
   before the error is raised, since the error's position is read
   through it. */
static pix_cold void pix_frameerror(lua_State *L) {
  setnilvalue(L->ci->func);
  luaG_runerror(L, "function of a running frame replaced");
  abort();
}

static inline int pix_frameok(const TValue *f, const Instruction *pc) {
  const Proto *p;
  if (!ttisfunction(f) || clvalue(f)->c.isC) return 0;
  p = clvalue(f)->l.p;
  return (uintptr_t)pc - (uintptr_t)p->code < (uintptr_t)p->sizecode * sizeof(Instruction);
}

/* Only an upvalue open at or above the slot can have written it, and it
   stays open while the frame runs: with none there (the list starts with
   the highest), the slot is as the call left it. */
#define pix_frameback(L)                                                    \
  ((L)->openupval == NULL || ngcotouv((L)->openupval)->v < (L)->ci->func || \
           pix_frameok((L)->ci->func, (L)->savedpc)                         \
       ? (void)0                                                            \
       : pix_frameerror(L))

/* A size no constructor asks for; pc follows the instruction. */
static pix_cold void pix_sizeerror(lua_State *L, const Instruction *pc) {
  L->savedpc = pc;
  luaG_runerror(L, "table overflow");
  abort();
}

/* SETLIST's flush number, when a word of its own (at word): multiplied by
   the items of a flush in an int, so it stays within the chunk's ints. */
static inline int pix_setlistcount(lua_State *L, const Instruction *word) {
  if (*word == 0 || *word > 32767) pix_sizeerror(L, word);
  return (int)*word;
}

/* NEWTABLE's size byte ("floating point byte"): a large exponent would
   shift past an int; no constructor asks for more than 8 << 12 items. */
static inline int pix_tablesize(lua_State *L, const Instruction *pc, int x) {
  if (((x >> 3) & 31) > 13) pix_sizeerror(L, pc);
  return luaO_fb2int(x);
}

#endif

#if defined(ldo_c) || defined(lvm_c)

/* A call's frame is made of the stack from its function slot up.  An
   open upvalue there would let a closure rewrite the running callee's
   function slot or registers: the list of open upvalues starts with the
   highest, so one compare tells.  The function slot lies below the stack
   top, else the argument count is negative and the frame is laid out
   over the caller's.  Both hold for every call of compiled code.  (The
   VM tests them too, where it calls a C function itself: ccall.h.) */
static pix_cold void pix_callerror(lua_State *L, StkId func) {
  if (L->top <= func) luaG_runerror(L, "call frame above the stack top");
  luaG_runerror(L, "call frame over an open upvalue");
  abort();
}

#if defined(PIX_TEST_NO_UPVALUE_GUARD) /* test builds only */
#define pix_openbelow(L, func) 1
#else
#define pix_openbelow(L, func) ((L)->openupval == NULL || ngcotouv((L)->openupval)->v < (func))
#endif

#define pix_callframe(L, func) \
  ((L)->top > (func) && pix_openbelow(L, func) ? (void)0 : pix_callerror((L), (func)))

#endif

#endif
