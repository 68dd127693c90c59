/*
** gccounts.h: the collector's own counts, for the runtime's account of
** an out-of-memory error.
*/
#ifndef gccounts_h
#define gccounts_h

#include <stddef.h>

#include "lua.h"

/*
** Bytes the collector counts as allocated (*total); of those, the bytes
** its last mark found live (*live: its estimate, less during a sweep the
** dead objects not freed yet) and found dead and has not freed yet
** (*dead, during a sweep; else 0).  The rest was allocated since the mark.
** Reads only (safe inside the allocator); walks the objects in a sweep.
*/
LUA_API void pix_gccounts(lua_State *L, size_t *total, size_t *live, size_t *dead);

#endif
