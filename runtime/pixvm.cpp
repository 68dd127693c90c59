// pixvm.cpp: the main program of PIXVM, the script runtime.
//
// Started by the launcher with the hand-over block as argument 1: runs the
// chunk that the block points at, in place in device memory, in one Lua
// state whose tables are g, table and lib, and puts the device back as it
// found it on every way out.
#include "devlib/display.h"
#include "devlib/glib.h"
#include "launcher/handover.h"
#include "platform/dos.h"
#include "runtime/heap.h"
#include "runtime/host.h"
#include "runtime/lua/envlib.h"
#include "runtime/luaapi.h"
#include "runtime/pixvm.h"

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
  conerr("PANIC: unprotected error in call to Lua API (%s)\n", ornull(lua_tolstring(L, -1, nullptr)));
  unhookvectors();
  exit(1);
}

uint16_t word(const uint8_t *b) { return uint16_t(b[0] | b[1] << 8); }

}  // namespace

int pixvm(int argc, char **argv) {
  uint8_t block[6];
  if (argc < 2 || handover_decode(argv[1], block) != 0) {
    conerr("usage: PIXVM BLOCK\nBLOCK is the hand-over block the launcher passes; "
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
  g_open(L);
  rt_opentable(L);
  rt_openlib(L);

  conout("chargement:\n");
  clockwait(300);

  int status = lua_load(L, readchunk, &c, nullptr);
  if (status == 0) status = lua_pcall(L, 0, LUA_MULTRET, 0);
  status = status != 0 ? 1 : 0;

  if (status == 1) {
    if (drawmode == BUFFERED) setgrey(0);
    conerr("%s", ornull(lua_tolstring(L, -1, nullptr)));
    lua_settop(L, -2);
    clockwait(1000);
  }
  if (drawmode == BUFFERED) setgrey(0);
  lua_close(L);
  unhookvectors();
  return status;
}
