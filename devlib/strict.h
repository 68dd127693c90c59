// strict.h: strict mode, a line for each call the device ignores.
//
// With strict mode on (pixdev run --strict, pixdev debug), a binding that
// ignores its call says so: "SRC:LINE: g.NAME: why: what did not happen",
// SRC:LINE being the script's line that called it. The device does exactly
// what it does without it; the lines leave through the host's say service,
// which costs no device time. A line said again is only counted, and the
// counts go to the host at the end.
#pragma once

#include <cstdint>

#include "devlib/gargs.h"

struct lua_State;

// Whether strict mode is on; off unless the host turns it on.
extern bool g_strict;

// Says "SRC:LINE: " and the formatted text, when strict mode is on.
void g_ignored(lua_State *L, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// "g.NAME: N arguments, needs ...: what" (g_ignored); returns 0, so that
// a binding can end with `return g_badcount(...)`.
int g_badcount(lua_State *L, gargid f, int n, const char *what);

// Hands the host the final count of every line said more than once.
void g_strictend();
