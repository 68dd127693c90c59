// stops.h: a stop asked of PIXVM reaches the script wherever it runs.
//
// The platform honours a stop at a halt, a key read or an exec; a script
// in a loop that calls nothing of the device's reaches none of them. While
// a state is watched, a stop request sets a count hook on it (from the
// signal's handler, as Lua allows), and the hook, at the script's next
// instruction, is the safe point where the program ends.
#pragma once

struct lua_State;

// Watches L (nullptr: none) for stop requests; unwatch before closing L.
void stops_watch(lua_State *L);
