// strict.cpp: strict mode's lines, each said once and then counted.
#include "devlib/strict.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
#include "lua.h"
}

#include "devlib/host.h"

bool g_strict = false;

namespace {

constexpr int NLINES = 64;  // distinct lines counted; later new ones are said uncounted
constexpr int LINELEN = 160;

struct said {
  char text[LINELEN];
  uint32_t count;
};
said lines[NLINES];
int nlines = 0;

// The script's position that called the running binding: "SRC:LINE: ",
// or "SRC: " without line information.
int where(lua_State *L, char *buf, size_t cap) {
  lua_Debug ar;
  if (lua_getstack(L, 1, &ar) == 0 || lua_getinfo(L, "Sl", &ar) == 0)
    return snprintf(buf, cap, "?: ");
  if (ar.currentline > 0) return snprintf(buf, cap, "%s:%d: ", ar.short_src, ar.currentline);
  return snprintf(buf, cap, "%s: ", ar.short_src);
}

}  // namespace

void g_ignored(lua_State *L, const char *fmt, ...) {
  if (!g_strict || !g_host || !g_host->say) return;
  char line[LINELEN];
  int k = where(L, line, sizeof line);
  if (k < 0 || size_t(k) >= sizeof line) k = 0;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line + k, sizeof line - size_t(k), fmt, ap);
  va_end(ap);
  for (int i = 0; i < nlines; i++)
    if (strcmp(lines[i].text, line) == 0) {
      lines[i].count++;
      return;
    }
  if (nlines < NLINES) {
    memcpy(lines[nlines].text, line, sizeof line);
    lines[nlines++].count = 1;
  }
  g_host->say(1, line);
}

int g_badcount(lua_State *L, gargid f, int n, const char *what) {
  if (!g_strict) return 0;
  char counts[64];
  g_ignored(L, "g.%s: %s: %s", gargtable[f].name, gargsay(gargtable[f], n, counts, sizeof counts),
            what);
  return 0;
}

void g_strictend() {
  for (int i = 0; i < nlines; i++)
    if (lines[i].count > 1 && g_host && g_host->say) g_host->say(lines[i].count, lines[i].text);
  nlines = 0;
}
