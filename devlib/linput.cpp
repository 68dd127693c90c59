// linput.cpp: keys, number entry and the text console.
#include "devlib/display.h"
#include "devlib/gbind.h"
#include "keymatrix/keymatrix.h"
#include "platform/dos.h"
#include "devlib/host.h"
#include "devlib/strict.h"

namespace {

struct keypos {
  uint8_t row, col;
};

constexpr keypos digitkey[10] = {{1, 1}, {2, 1}, {2, 2}, {2, 3}, {3, 1},
                                 {3, 2}, {3, 3}, {4, 1}, {4, 2}, {4, 3}};
constexpr keypos deletekey{4, 4};
constexpr keypos validatekey{1, 5};
constexpr keypos cancelkey{7, 4};
constexpr int32_t ENTRYMAX = 2147483647;

uint8_t down(keypos k) { return keydown(k.row, k.col); }

// The lowest digit whose key is down, or -1.
int digitdown() {
  for (int d = 0; d < 10; d++)
    if (down(digitkey[d])) return d;
  return -1;
}

void showprompt(const char *prompt) {
  clearpage(0);
  conout("Veuillez inserer une valeur:\n");
  conout("%s\n\n", prompt);
}

void redraw(const char *prompt, int32_t value) {
  showprompt(prompt);
  conout("%ld", long(value));
}

// Runs number entry until the validate or cancel key: the value typed, or
// -1. Nothing waits for a release, so a held key acts again at every poll.
int32_t entry(const char *prompt) {
  showprompt(prompt);
  if (down(validatekey)) return 0;
  int32_t value = 0;
  int digits = 0;
  for (;;) {
    if (down(cancelkey)) return -1;
    if (digits > 0 && down(deletekey)) {
      digits--;
      value /= 10;
      redraw(prompt, value);
    }
    int d = digitdown();
    if (d >= 0 && value <= (ENTRYMAX - d) / 10) {
      digits++;
      value = value * 10 + d;
      redraw(prompt, value);
    }
    g_host->clockwait(20);
    if (down(validatekey)) return value;
  }
}

}  // namespace

// g.key(row, column): 1 while that key is down, else 0.
int g_key(lua_State *L) {
  uint8_t a[2];
  int n = argbytes(L, a);
  if (!gtakes(GA_key, n)) return g_badcount(L, GA_key, n, "nothing returned");
  if (a[0] > 15 || a[1] < 1 || a[1] > 6)
    g_ignored(L, "g.key: %d, %d is outside the key matrix (rows 0 to 15, columns 1 to 6): 0", a[0],
              a[1]);
  lua_pushnumber(L, keydown(a[0], a[1]));
  return 1;
}

// g.inputnum(prompt): number entry on the text console, direct mode only.
int g_inputnum(lua_State *L) {
  if (drawmode != DIRECT) {
    g_ignored(L, "g.inputnum in buffered mode: nothing asked, nothing returned");
    return 0;
  }
  const char *prompt = lua_tolstring(L, 1, nullptr);
  int32_t v = entry(prompt ? prompt : "(null)");
  lua_pushnumber(L, lua_Number(v));
  return 1;
}

// g.print(v): a string, number, nil or boolean on the console; other types
// print nothing. No newline is added.
int g_print(lua_State *L) {
  int n = lua_gettop(L);
  if (!gtakes(GA_print, n)) return g_badcount(L, GA_print, n, "nothing printed");
  if (drawmode != DIRECT) {
    if (!g_strict) return 0;
    const char *s = lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER
                        ? lua_tolstring(L, 1, nullptr)
                        : lua_typename(L, lua_type(L, 1));
    g_ignored(L, "g.print in buffered mode: \"%s\" not shown", s);
    return 0;
  }
  switch (lua_type(L, 1)) {
    case LUA_TSTRING:
    case LUA_TNUMBER:
      conout("%s", lua_tolstring(L, 1, nullptr));
      break;
    case LUA_TNIL:
      conout("nil");
      break;
    case LUA_TBOOLEAN:
      conout(lua_toboolean(L, 1) ? "true" : "false");
      break;
    default:
      break;
  }
  return 0;
}
