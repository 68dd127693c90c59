// glib.h: the device library, table g.
#pragma once

struct lua_State;

// Registers table "g" with its 17 functions; leaves it on the stack.
int g_open(lua_State *L);
