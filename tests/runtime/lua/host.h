// host.h: a test-only host for chunks on the runtime VM.
//
// Chunks come from the real pixc (compilelua in tests/support); they run on
// luavm in the environment of the tables "table" and "lib".  Not shipped.
#pragma once

#include <cstdint>
#include <string>

struct lua_State;

struct outcome {
  int status;         // of lua_load, else of lua_pcall
  std::string value;  // the results, each as tostring gives it, joined by
                      // commas; or the error message
};

// Loads CHUNK under NAME (nullptr: no name) and calls it.  With SAMPLES,
// test-only helpers for Lua's sample programs are added (see host.cpp).
outcome run(const std::string &chunk, const char *name = "=test", bool samples = false);

// A state whose allocator fails once LIMIT bytes are in use, with table
// and lib open; limit 0 means none.
lua_State *newstate(size_t limit = 0);
void closestate(lua_State *L);
// lua_load of CHUNK, handed over in one block.
int load(lua_State *L, const std::string &chunk, const char *name);
void setlimit(lua_State *L, size_t limit);
size_t inuse(lua_State *L);

// Output of the samples' print and io.write since the last run.
const std::string &printed();
