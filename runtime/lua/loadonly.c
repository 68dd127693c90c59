/*
** loadonly.c: the runtime VM without Lua's lexer and parser.
**
** Lua's ldo.c hands a chunk that does not start with the signature of a
** precompiled one to luaY_parser, and lstate.c makes the lexer's reserved
** words.  The runtime VM links these two in place of Lua's lexer and
** parser, so that Lua's files stay as they are: every chunk goes to the
** chunk reader (chunkread.cpp), which refuses one that is not
** precompiled, and no reserved words are made.
*/

#define loadonly_c
#define LUA_CORE

#include "lua.h"

#include "llex.h"
#include "lparser.h"
#include "lundump.h"

void luaX_init (lua_State *L) {
  UNUSED(L);
}

Proto *luaY_parser (lua_State *L, ZIO *z, Mbuffer *buff, const char *name) {
  return luaU_undump(L, z, buff, name);
}
