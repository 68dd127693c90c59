// codecheck.h: the checks on a function's code that Lua's own verifier
// leaves out.
//
// Lua 5.1's verifier proves every operand in range, but the VM also trusts
// facts about the shape of the code that only its compiler guarantees:
// FORLOOP adds the raw numbers of its registers, trusting its FORPREP to
// have checked their types; a frame's function slot is trusted to hold the
// closure that runs there; a call with open arguments trusts the open
// results below it to reach its own slot. Crafted code that breaks these
// turns values into pointers and back. The compiler's output always has the
// shape checked here, so only crafted code is refused.
#pragma once

extern "C" {
#include "lobject.h"
}

// Runs after luaG_checkcode has accepted f (operands and jump targets in
// range). True when f keeps to the compiler's shape. The working memory it
// needs is taken from the C heap and given back; when there is none, the
// load fails with a memory error on L.
bool pix_codecheck(lua_State *L, const Proto *f);
