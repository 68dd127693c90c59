/*
** globalget.h: the runtime VM's read of a global, found in line.
**
** A game reads a few globals every frame (its counters, the functions it
** defines).  Lua's GETGLOBAL goes through luaV_gettable, which looks the
** key up by its type and then through the table's metatable.  A global's
** name is always a string constant: the VM looks it up in the environment
** directly, and a value found there is the answer luaV_gettable would
** give.  A global that is not there (nil, and maybe an __index to ask)
** goes through luaV_gettable as before.
*/
#ifndef globalget_h
#define globalget_h

#include "lobject.h"
#include "ltable.h"

#define pix_getglobal(L, g, rb, ra)                               \
  {                                                               \
    const TValue *pix_v = luaH_getstr(hvalue(g), rawtsvalue(rb)); \
    if (!ttisnil(pix_v)) {                                        \
      setobj2s(L, ra, pix_v);                                     \
    } else                                                        \
      Protect(luaV_gettable(L, g, rb, ra));                       \
  }

#endif
