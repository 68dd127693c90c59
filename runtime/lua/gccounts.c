/*
** gccounts.c: the collector's own counts (gccounts.h).  Compiled as one
** of Lua's core files, with its flags.
*/

#define gccounts_c
#define LUA_CORE

#include "lua.h"

#include "gccounts.h"
#include "lfunc.h"
#include "lgc.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"

/* Bytes that freeing o would give back, as freeobj frees them. */
static size_t objsize (GCObject *o) {
  switch (o->gch.tt) {
    case LUA_TPROTO: {
      Proto *f = gco2p(o);
      return sizeof(Proto) + f->sizecode * sizeof(Instruction) + f->sizep * sizeof(Proto *) +
             f->sizek * sizeof(TValue) + f->sizelineinfo * sizeof(int) +
             f->sizelocvars * sizeof(struct LocVar) + f->sizeupvalues * sizeof(TString *);
    }
    case LUA_TFUNCTION: {
      Closure *c = gco2cl(o);
      return c->c.isC ? sizeCclosure(c->c.nupvalues) : sizeLclosure(c->l.nupvalues);
    }
    case LUA_TUPVAL: return sizeof(UpVal);
    case LUA_TTABLE: {
      Table *t = gco2h(o);
      return sizeof(Table) + t->sizearray * sizeof(TValue) +
             (t->lsizenode > 0 ? sizenode(t) * sizeof(Node) : 0); /* one node: not told
                                                                     from the shared empty part */
    }
    case LUA_TTHREAD: {
      lua_State *t = gco2th(o);
      return sizeof(lua_State) + LUAI_EXTRASPACE + t->size_ci * sizeof(CallInfo) + t->stacksize * sizeof(TValue);
    }
    case LUA_TSTRING: return sizestring(gco2ts(o));
    case LUA_TUSERDATA: return sizeudata(gco2u(o));
    default: return 0;
  }
}

/* Bytes of the dead objects from *p on, as the sweep tells them. */
static size_t deadfrom (global_State *g, GCObject *o) {
  size_t n = 0;
  int deadmask = otherwhite(g);
  for (; o != NULL; o = o->gch.next)
    if (!((o->gch.marked ^ WHITEBITS) & deadmask)) n += objsize(o);
  return n;
}

LUA_API void pix_gccounts (lua_State *L, size_t *total, size_t *live, size_t *dead) {
  global_State *g = G(L);
  size_t d = 0;
  int i;
  *total = (size_t)g->totalbytes;
  *dead = 0;
  if (g->gcstate == GCSsweepstring) {
    /* marked, nothing swept yet: the strings of the buckets still to come,
       and the whole list of the other objects */
    for (i = g->sweepstrgc; i < g->strt.size; i++) d += deadfrom(g, g->strt.hash[i]);
    d += deadfrom(g, g->rootgc);
  } else if (g->gcstate == GCSsweep) {
    d = deadfrom(g, *g->sweepgc);
  } else {
    /* between cycles or marking: the estimate of the last mark stands (none
       before the first: all counts as live) */
    *live = g->estimate > 0 && g->estimate < *total ? (size_t)g->estimate : *total;
    return;
  }
  /* the estimate, set at the mark and lowered by each object freed since,
     less the dead not freed yet: what the mark found live */
  if (d > *total) d = *total;
  *dead = d;
  *live = d < g->estimate ? (size_t)g->estimate - d : 0;
  if (*live > *total - d) *live = *total - d;
}
