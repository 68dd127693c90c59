// oom.cpp: the account of an out-of-memory error (oom.h).
#include "runtime/oom.h"

#include <cstdio>

#include "platform/dos.h"
#include "runtime/heap.h"
#include "runtime/lua/gccounts.h"
#include "runtime/lua/luaapi.h"

namespace {

lua_State *watched = nullptr;

struct failure {
  bool kept;
  char where[96];            // "FILE:LINE", or "" when no Lua frame has a line
  size_t request;            // bytes asked
  uint32_t inblocks;         // heap bytes in blocks, live and garbage, headers included
  size_t total, live, dead;  // the collector's counts (gccounts.h), in its bytes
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
  pix_gccounts(watched, &last.total, &last.live, &last.dead);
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
  // The collector's counts as shares of the heap's bytes in blocks.
  auto share = [](size_t part) {
    uint64_t b = last.total ? uint64_t(last.inblocks) * part / last.total : 0;
    return b < last.inblocks ? b : uint64_t(last.inblocks);
  };
  uint64_t live = share(last.live), garbage = share(last.dead);
  uint64_t since = last.inblocks - live - (garbage < last.inblocks - live ? garbage : 0);
  // The device's "ERR" ends with no newline: the note's own leading newline
  // puts pixdev's line on a line of its own.
  char line[640];
  int k = snprintf(line, sizeof line,
                   "\nout of memory (ERR) at %s: %u bytes asked; the heap held %u bytes live at "
                   "the collector's last mark, %u of garbage it found there and had not freed, "
                   "and %u allocated since (device bytes, of %u)",
                   last.where[0] ? last.where : "?", device(last.request), device(live),
                   device(garbage), device(since), DEVROOM);
  // A collection would have freed enough when, the garbage gone, what is
  // left and the request fill at most seven eighths of the heap (the rest
  // is for the gaps between blocks). The pause suggested starts the next
  // cycle before three quarters of the heap are taken: the live bytes
  // times pause / 100 stay below that.
  uint64_t kept = live + since + last.request;
  if (k > 0 && size_t(k) < sizeof line && garbage > 0 && kept * 8 <= uint64_t(HEAPSIZE) * 7) {
    uint64_t pause = live ? uint64_t(HEAPSIZE) * 3 / 4 * 100 / (live + since) / 10 * 10 : 0;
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
