// glib.h: the device library, table g.
#pragma once

struct lua_State;

// The functions of table g in their order of registration, as
// G_FUNCTIONS(X) calling X(name) for each.  The registration (glib.cpp)
// and pixc's check of the names a script uses are both made from it.
// clang-format off
#define G_FUNCTIONS(X)                                                           \
  X(print) X(key) X(pixl) X(sprite) X(tstpixel) X(clear) X(setcolor) X(letter) \
  X(misc) X(wait) X(fill) X(refresh) X(random) X(inputnum) X(cont) X(int) X(state)
// clang-format on

// Registers table "g" with its 17 functions; leaves it on the stack.
int g_open(lua_State *L);
