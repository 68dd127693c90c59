// debugger.h: PIXVM's side of pixdev's debugger, over the host channel.
//
// pixdev sends HC_ATTACH and its first HC_DEBUG requests (the breakpoints)
// before the program starts; without HC_ATTACH nothing here sets a hook or
// costs anything, and a script runs as it would without it. Attached, Lua's
// line hook checks the breakpoints and steps, and a packet that arrives
// while the script runs (a pause, new breakpoints) sets the hook from the
// channel's signal. At a stop the script waits in hc_recv, device time
// standing still, and answers requests until one lets it go on.
//
// The requests are in platform/hostchan.h. An expression comes as a chunk
// compiled by pixdev (it goes through the loader and its code checks like
// any other chunk) whose free names are the frame's locals, then its
// upvalues, then its globals; an assignment to one of them sets it there.
#pragma once

#include <cstdint>

#include "runtime/lua/luaapi.h"

// Looks for HC_ATTACH among the packets already waiting and takes the
// requests behind it. True when a debugger is attached.
bool dbg_begin(lua_State *L);

// Whether uncaught errors stop (HC_ATT_STOPERR).
bool dbg_stoperrors();

// The message handler of the script's call when errors stop: stops in the
// erring frame with the error text, then leaves the error value as it is.
int dbg_onerror(lua_State *L);

// Detaches (the hook goes) before the runtime's own end.
void dbg_end(lua_State *L);
