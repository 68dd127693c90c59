// oom.cpp: the account of an out-of-memory error (oom.h).
#include "runtime/oom.h"

#include <cstdio>

#include "platform/dos.h"
#include "platform/hostchan.h"
#include "runtime/heap.h"
#include "runtime/lua/gccounts.h"
#include "runtime/lua/luaapi.h"

namespace {

lua_State *watched = nullptr;

struct failure {
  bool kept;
  char where[96];      // "FILE:LINE", or "" when no Lua frame has a line
  size_t request;      // bytes asked
  uint32_t inblocks;   // heap bytes in blocks, live and garbage, headers included
  size_t total, live;  // the collector's counts, in its bytes
};
failure last;

// The position of the innermost Lua function with line information.
void position(lua_State *L, char *buf, size_t cap) {
  buf[0] = 0;
  lua_Debug ar;
  for (int lv = 0; lua_getstack(L, lv, &ar) != 0; lv++) {
    if (lua_getinfo(L, "Sl", &ar) == 0 || *ar.what == 'C') continue;
    if (ar.currentline > 0)
      snprintf(buf, cap, "%s:%d", ar.short_src, ar.currentline);
    else
      snprintf(buf, cap, "%s", ar.short_src);
    return;
  }
}

// In the allocator: reads only.
void onfail(size_t nsize) {
  if (!watched || last.kept) return;
  last.kept = true;
  last.request = nsize;
  last.inblocks = heapused();
  pix_gccounts(watched, &last.total, &last.live);
  position(watched, last.where, sizeof last.where);
}

uint32_t device(uint64_t bytes) { return uint32_t(bytes * DEVROOM / HEAPSIZE); }

}  // namespace

void oom_watch(lua_State *L) {
  watched = L;
  last.kept = false;
  heapfailed = L ? onfail : nullptr;
}

void oom_say(lua_State *, int status) {
  if (status != LUA_ERRMEM || !last.kept) return;
  // The collector's estimate of what is live, as a share of the heap's
  // bytes in blocks; the rest is garbage it has not freed yet.
  uint64_t live = last.total ? uint64_t(last.inblocks) * last.live / last.total : 0;
  if (live > last.inblocks) live = last.inblocks;
  uint64_t garbage = last.inblocks - live;
  char line[512];
  int k = snprintf(line, sizeof line,
                   "out of memory (ERR) at %s: %u bytes asked; the heap held %u bytes live "
                   "and %u of garbage, of %u (device bytes)",
                   last.where[0] ? last.where : "?", device(last.request), device(live),
                   device(garbage), DEVROOM);
  // A collection would have freed enough when the live data and the
  // request fill at most seven eighths of the heap, the rest left to the
  // gaps between blocks. The pause suggested starts the next cycle before
  // three quarters of the heap are taken: the last mark's live bytes times
  // pause / 100 stay below that.
  if (k > 0 && size_t(k) < sizeof line && (live + last.request) * 8 <= uint64_t(HEAPSIZE) * 7) {
    uint64_t heapinlua = last.inblocks ? uint64_t(HEAPSIZE) * last.total / last.inblocks : 0;
    uint64_t pause = last.live ? heapinlua * 3 / 4 * 100 / last.live / 10 * 10 : 0;
    pause = pause < 100 ? 100 : pause > 190 ? 190 : pause;
    snprintf(line + k, sizeof line - size_t(k),
             "; a collection would have freed enough: lib.collectgarbage(\"collect\") "
             "before it, or a lower pause: lib.collectgarbage(\"setpause\", %u)",
             unsigned(pause));
  }
  static hcout out;
  hc_begin(&out, HC_NOTE);
  hc_putcstr(&out, line);
  hc_send(out.b, out.n);
}
