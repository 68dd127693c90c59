/*
** gcstep.h: the collector's sweep of the string table, bucket after
** bucket in one loop.
**
** On the device's small heap a collection cycle comes every few
** kilobytes, and each sweeps every bucket of the string table, most
** holding one string or none.  Lua's luaC_step sweeps one bucket a call
** of singlestep, through a call of sweeplist even for an empty one, and
** counts each as GCSWEEPCOST of work.  pix_gcstep sweeps in a loop as
** many buckets as luaC_step's loop would, counting the same cost for
** each and stopping where it would (the budget spent, or the table done
** and the phase over); it leaves an empty bucket at one test.  Objects
** are freed in the same order at the same points, and the collector's
** pace is unchanged.  Any other phase is singlestep's.
**
** Included by lgc.c just before luaC_step, once singlestep, sweeplist and
** the step costs are defined (see cmake/lua.cmake).
*/
#ifndef gcstep_h
#define gcstep_h

/* The work of luaC_step's next steps, with lim of its budget left. */
static l_mem pix_gcstep(lua_State *L, l_mem lim) {
  global_State *g = G(L);
  lu_mem old = g->totalbytes;
  l_mem cost = 0;
#if defined(PIX_TEST_GC_STEPWISE) /* a test build's reference: Lua's own steps */
  (void)old;
  (void)cost;
  (void)lim;
  return singlestep(L);
#endif
  if (g->gcstate != GCSsweepstring) return singlestep(L);
  do {
    GCObject **bucket = &g->strt.hash[g->sweepstrgc++];
    if (*bucket != NULL) sweeplist(L, bucket, MAX_LUMEM);
    cost += GCSWEEPCOST;
    if (g->sweepstrgc >= g->strt.size) { /* nothing more to sweep? */
      g->gcstate = GCSsweep;
      break;
    }
  } while (lim - cost > 0);
  lua_assert(old >= g->totalbytes);
  g->estimate -= old - g->totalbytes;
  return cost;
}

#endif
