// chunkrun.h: a chunk loaded, and run, on the runtime VM with bounds.
//
// Shared by the fuzzers (built with clang and libFuzzer) and by the replay
// of their regression inputs in the ordinary test suite, so that a crash
// found by a fuzzer stays a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A ceiling on the C heap, for lua_newstate's allocator below.
struct heapbudget {
  size_t used = 0;   // bytes the state holds
  size_t limit = 0;  // a request that would pass it fails, as on the device's
                     // small heap; 0: no ceiling
};

// A lua_Alloc over the C heap with ud a heapbudget.
void *heapbounded(void *ud, void *p, size_t osize, size_t nsize);

struct chunkoutcome {
  int load;             // status of lua_load: 0 accepted
  int run;              // status of lua_pcall, -1 when not run
  std::string message;  // the load error, or the run's error, or ""
};

// Bounds of a run: heap bytes the state may hold and VM instructions it
// may execute before it is stopped with an error.
struct chunkbounds {
  size_t heap = 256 * 1024;
  int steps = 200000;
  // On PIXVM's own script heap (its arena, at most its size) in place of
  // the C heap: where the sanitizers poison the room between blocks, so
  // that a stray access from one block into the next is reported.
  bool scriptheap = false;
};

// Loads the bytes as a precompiled chunk (no name: messages call it "?").
chunkoutcome chunkload(const uint8_t *data, size_t size, size_t heap = 1u << 20);

// Loads them and, when accepted, calls the main function in the
// environment of "table" and "lib", within the bounds.
chunkoutcome chunkrun(const uint8_t *data, size_t size, const chunkbounds &b = {});
