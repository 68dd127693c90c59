// oom.h: "ERR" explained, a line for pixdev's standard error.
//
// When the script heap cannot meet a request, the position of the script
// that asked, the heap's bytes in blocks and the collector's counts are
// kept; if the script then ends with the out-of-memory error, one line
// goes to pixdev over the host channel (HC_NOTE, no device time): where,
// the heap's live and garbage bytes, and a hint when a collection would
// have left room enough. The device's own message stays as it is.
#pragma once

struct lua_State;

// Keeps the account of L's first failed request from now on (nullptr: stop).
void oom_watch(lua_State *L);

// After the script's call ended with status: the line, when status is the
// out-of-memory error and a failed request was kept.
void oom_say(lua_State *L, int status);
