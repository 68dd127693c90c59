// dir_fuzz: damaged memory directories against findentry, putentry and
// setentry (see dirtrial.h for the rules checked).
#include "fuzz/dirtrial.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  dirsetup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  dirtally t;
  if (!dirtrial(data, size, t)) {
    std::fprintf(stderr, "dir_fuzz: %s\n", t.fault.c_str());
    std::abort();
  }
  return 0;
}
