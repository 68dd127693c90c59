/*
** numargs.h: the build's addition to Lua's API, a C function's arguments
** read as numbers in one call.
**
** The device library's functions take a few numbers each and are called
** many times a frame; one call in place of a lua_tonumber and a
** lua_isnumber for each argument keeps their share of a frame small.  The
** definition is in numargs.c, compiled with Lua's core files.
*/
#ifndef numargs_h
#define numargs_h

#include "lua.h"

/*
** Reads arguments 1..n of the running C function (n at most 16), each as
** lua_tonumber reads it, into out[0..n-1]: a number as it is, a string
** that converts to a number as that number, anything else, and an
** argument past the last, as 0.  Bit i of *isnum (when isnum is not NULL)
** is set when argument i+1 is one of the first two, as lua_isnumber
** answers.  Returns the count of arguments, as lua_gettop.  Reads only:
** the stack is left as it was.
*/
LUA_API int pix_tonumbers(lua_State *L, int n, lua_Number *out, unsigned *isnum);

#endif
