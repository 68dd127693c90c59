// run_fuzz: chunks the reader accepts are run, on PIXVM's script heap (its
// free room and the gaps between blocks poisoned for the sanitizer) and an
// instruction budget, in the environment of "table" and "lib".
#include "fuzz/chunkrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  chunkbounds b;
  b.heap = 128 * 1024;
  b.steps = 50000;
  b.scriptheap = true;
  chunkrun(data, size, b);
  return 0;
}
