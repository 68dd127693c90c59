// pixvm.cpp: the main program of PIXVM, the script runtime.
//
// Started by the launcher with the hand-over block as argument 1: runs the
// chunk that the block points at, in place in device memory, in one Lua
// state whose tables are g, table and lib, and puts the device back as it
// found it on every way out.
#include "devlib/display.h"
#include "devlib/glib.h"
#include "devlib/strict.h"
#include "launcher/handover.h"
#include "platform/dos.h"
#include "runtime/debugger.h"
#include "runtime/heap.h"
#include "runtime/host.h"
#include "runtime/inspect.h"
#include "runtime/lua/envlib.h"
#include "runtime/lua/luaapi.h"
#include "runtime/oom.h"
#include "runtime/pixvm.h"
#include "runtime/stops.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct chunk {
  uint16_t seg, off, size;
  bool given;  // the reader has handed out the buffer
};

// Hands the whole chunk to the loader on the first call, nothing after.
// The bytes are read where they lie; they are never copied.
const char *readchunk(lua_State *, void *ud, size_t *size) {
  chunk *c = static_cast<chunk *>(ud);
  if (c->given || c->size == 0) {
    *size = 0;
    return nullptr;
  }
  c->given = true;
  *size = c->size;
  return reinterpret_cast<const char *>(farmem(FP_LIN(c->seg, c->off), c->size));
}

// An error value that is neither a string nor a number converts to no text;
// the device's C library prints "(null)" for it, so that text is printed
// here in its place.
const char *ornull(const char *s) { return s != nullptr ? s : "(null)"; }

int panic(lua_State *L) {
  conerr("PANIC: unprotected error in call to Lua API (%s)\n",
         ornull(lua_tolstring(L, -1, nullptr)));
  unhookvectors();
  exit(1);
}

uint16_t word(const uint8_t *b) { return uint16_t(b[0] | b[1] << 8); }

// With pixdev run --traceback: the message handler of the script's call.
// It keeps the Lua traceback of the error for the host's standard error,
// where it follows the device's own message, and leaves the error value
// as it is, so the device shows and waits exactly as without it.
char tracetext[4096];

void traceadd(size_t *n, const char *fmt, const char *s, int k) {
  if (*n >= sizeof tracetext) return;
  int w = snprintf(tracetext + *n, sizeof tracetext - *n, fmt, s, k);
  if (w > 0) *n += size_t(w);
}

int traceback(lua_State *L) {
  size_t n = 0;
  traceadd(&n, "%s", "\nstack traceback:", 0);
  lua_Debug ar;
  for (int level = 1; lua_getstack(L, level, &ar) != 0; level++) {
    lua_getinfo(L, "Sln", &ar);
    if (*ar.what == 't') {
      traceadd(&n, "%s", "\n\t(tail call): ?", 0);
      continue;
    }
    traceadd(&n, "\n\t%s:", ar.short_src, 0);
    if (ar.currentline > 0) traceadd(&n, "%s%d:", "", ar.currentline);
    if (*ar.namewhat != 0)
      traceadd(&n, " in function '%s'", ar.name, 0);
    else if (*ar.what == 'm')
      traceadd(&n, "%s", " in main chunk", 0);
    else if (*ar.what == 'C')
      traceadd(&n, "%s", " ?", 0);
    else
      traceadd(&n, " in function <%s:%d>", ar.short_src, ar.linedefined);
  }
  traceadd(&n, "%s", "\n", 0);
  return 1;
}

// The message handler of the script's call, when there is one: a stop in
// the erring frame under the debugger, then the traceback.
bool tracing = false;  // pixdev run --traceback

int onerror(lua_State *L) {
  if (dbg_stoperrors()) dbg_onerror(L);
  if (tracing) traceback(L);
  return 1;
}

}  // namespace

int pixvm(int argc, char **argv) {
  uint8_t block[6];
  if (argc < 2 || handover_decode(argv[1], block) != 0) {
    conerr(
        "usage: PIXVM BLOCK\nBLOCK is the hand-over block the launcher passes; "
        "it is missing or malformed\n");
    return 2;
  }
  chunk c{word(block), word(block + 2), word(block + 4), false};

  conout("le segment\n");
  conout("%d:%d", int(int16_t(c.seg)), int(int16_t(c.off)));
  hookvectors();

  lua_State *L = lua_newstate(heaplua, nullptr);
  if (L == nullptr) {
    conout("cannot create state: not enough memory");
    unhookvectors();
    return 0;
  }
  lua_atpanic(L, panic);
  g_sethost(&rt_devhost);
  g_open(L);
  rt_opentable(L);
  rt_openlib(L);
  rt_inspect(true);

  conout("chargement:\n");
  fixedwait(300);

  stops_watch(L);
  oom_watch(L);
  dbg_begin(L);
  g_strict = (inportb(PORT_RUNFLAGS) & RUNFLAG_STRICT) != 0;
  int status = lua_load(L, readchunk, &c, nullptr);
  tracing = (inportb(PORT_RUNFLAGS) & RUNFLAG_TRACEBACK) != 0;
  if (status == 0 && (tracing || dbg_stoperrors())) {
    lua_pushcfunction(L, onerror);
    lua_insert(L, -2);
    status = lua_pcall(L, 0, LUA_MULTRET, -2);
    lua_remove(L, 1);
  } else if (status == 0) {
    status = lua_pcall(L, 0, LUA_MULTRET, 0);
  }
  oom_say(L, status);
  oom_watch(nullptr);
  status = status != 0 ? 1 : 0;

  if (status == 1) {
    if (drawmode == BUFFERED) setgrey(0);
    conerr("%s", ornull(lua_tolstring(L, -1, nullptr)));
    if (tracing && tracetext[0] != 0) {
      fputs(tracetext, stderr);  // the host's, not the device's console
      fflush(stderr);
    }
    lua_settop(L, -2);
    fixedwait(1000);
  }
  if (drawmode == BUFFERED) setgrey(0);
  stops_watch(nullptr);
  g_strictend();
  dbg_end(L);
  rt_inspect(false);
  lua_close(L);
  unhookvectors();
  return status;
}
