// load_fuzz: any bytes through the chunk reader and the code checks.
#include "fuzz/chunkrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  chunkload(data, size);
  return 0;
}
