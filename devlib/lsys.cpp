// lsys.cpp: time, chance, contrast, rounding, snapshots, slots and misc.
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include "lauxlib.h"
}

#include "devlib/display.h"
#include "devlib/gbind.h"
#include "platform/dos.h"
#include "devlib/host.h"
#include "devlib/strict.h"

namespace {

// A block of the script heap, freed through the allocator that made it.
// Slots and snapshot buffers go through the Lua state's allocator so they
// count against the same bounded heap as the script (on the device they
// share the one data segment).
struct block {
  uint8_t *bytes;
  size_t len;
  lua_Alloc f;
  void *ud;
};

bool take(lua_State *L, block *b, size_t n) {
  void *ud;
  lua_Alloc f = lua_getallocf(L, &ud);
  void *p = f(ud, nullptr, 0, n);
  if (!p) return false;
  *b = {static_cast<uint8_t *>(p), n, f, ud};
  return true;
}

void release(block *b) {
  if (b->bytes) b->f(b->ud, b->bytes, b->len, 0);
  *b = {};
}

constexpr int NSLOTS = 5;
block slot[NSLOTS];

constexpr uint32_t SNAPROOM = 5000;  // device bytes of heap room needed for the snapshot
block snap[3];
uint8_t snapheld = 0;

void snapmake(lua_State *L) {
  if (snapheld || g_host->devroom() <= SNAPROOM) return;
  for (int k = 0; k < 3; k++) {
    if (!take(L, &snap[k], PAGESIZE)) {
      while (k-- > 0) release(&snap[k]);
      return;
    }
    // A restore before any save gives a blank picture, not stale heap bytes.
    std::memset(snap[k].bytes, 0, PAGESIZE);
  }
  snapheld = 1;
}

void snapfree() {
  for (block &b : snap) release(&b);
  snapheld = 0;
}

void contrast(uint8_t bl) {
  REGS r{};
  r.h.ah = 0x22;
  r.h.bl = bl;
  int86(0x7C, &r, &r);
}

}  // namespace

const uint8_t *slotbytes(uint8_t n, size_t *len) {
  if (n < 1 || n > NSLOTS || !slot[n - 1].bytes) return nullptr;
  *len = slot[n - 1].len;
  return slot[n - 1].bytes;
}

// g.wait(n): waits (n mod 256) * 20 ms.
int g_wait(lua_State *L) {
  int n = lua_gettop(L);
  if (!gtakes(GA_wait, n)) return g_badcount(L, GA_wait, n, "no wait");
  g_host->clockwait(argbyte(L, 1));
  return 0;
}

// g.random(m): 0..m-1 from a generator seeded afresh from the three
// changing ports at every call.
int g_random(lua_State *L) {
  int n = lua_gettop(L);
  if (!gtakes(GA_random, n)) return g_badcount(L, GA_random, n, "nothing returned");
  uint32_t m = argbyte(L, 1);
  uint32_t a = inportb(0x1D), b = inportb(0x1E), c = inportb(0x1F);
  uint32_t state = 10 * a + b + c;
  state = state * 1103515245u + 12345u;
  lua_pushnumber(L, lua_Number(((state >> 16) * m) >> 16));
  return 1;
}

// g.cont(d): one contrast step up for 1, down for -1 (d truncated).
int g_cont(lua_State *L) {
  int32_t d = pix_toint32(float(lua_tonumber(L, 1)));
  if (d == 1)
    contrast(0);
  else if (d == -1)
    contrast(1);
  else if (lua_gettop(L) == 0)
    g_badcount(L, GA_cont, 0, "contrast unchanged");
  else
    g_ignored(L, "g.cont: %ld is neither 1 nor -1: contrast unchanged", long(d));
  return 0;
}

// g.int(x): x rounded to the nearest whole number, halves away from zero,
// as the device's "%0.0f" does. The host's printf rounds halves to even, so
// the rounding is done here directly.
int g_int(lua_State *L) {
  int n = lua_gettop(L);
  if (!gtakes(GA_int, n)) return g_badcount(L, GA_int, n, "nothing returned");
  lua_pushnumber(L, lua_Number(std::round(double(lua_tonumber(L, 1)))));
  return 1;
}

// g.state(m): 1 saves the back buffer, 2 restores it (buffered mode; the
// buffers are made on first use when the heap has room, and without them
// nothing is saved or restored); in direct mode the buffers are released.
// g.state(i, s): slot i keeps its own copy of string s (or of a number's
// text); other values, and numbers outside 1..5, store nothing.
int g_state(lua_State *L) {
  uint8_t a[1];
  int n = argbytes(L, a);
  if (n == 1) {
    if (drawmode != BUFFERED) {
      snapfree();
      return 0;
    }
    snapmake(L);
    uint8_t m = a[0];
    if (!snapheld || (m != 1 && m != 2)) return 0;
    for (int k = 0; k < 3; k++) {
      uint8_t *plane = backview(k);
      if (m == 1)
        pagecopy(snap[k].bytes, plane);
      else
        pagecopy(plane, snap[k].bytes);
    }
  } else if (n == 2) {
    uint8_t i = a[0];
    if (i < 1 || i > NSLOTS) {
      g_ignored(L, "g.state: slot %d is not 1 to 5: nothing stored", i);
      return 0;
    }
    if (!lua_isstring(L, 2)) {
      g_ignored(L, "g.state: argument 2 is a %s, not a string: nothing stored",
                lua_typename(L, lua_type(L, 2)));
      return 0;
    }
    size_t len;
    const char *s = lua_tolstring(L, 2, &len);
    block b{};
    if (len > 0 && !take(L, &b, len)) return 0;
    if (len > 0) std::memcpy(b.bytes, s, len);
    release(&slot[i - 1]);
    slot[i - 1] = b;
  } else {
    g_badcount(L, GA_state, n, "nothing done");
  }
  return 0;
}

// g.misc(k): 1 heap room in device bytes, 2 100, 3 leaves at once; others -1.
int g_misc(lua_State *L) {
  if (lua_gettop(L) != 1) {
    conout("error call misc");
    return 0;
  }
  lua_Number k = luaL_checknumber(L, 1);
  if (k == 1) {
    lua_pushnumber(L, lua_Number(g_host->devroom()));
  } else if (k == 2) {
    lua_pushnumber(L, 100);
  } else if (k == 3) {
    if (drawmode == BUFFERED) setgrey(0);
    g_host->unhookvectors();
    exit(1);
  } else {
    if (drawmode == DIRECT) conout("error call misc:parameter is wrong:%f", double(k));
    lua_pushnumber(L, -1);
  }
  return 1;
}
