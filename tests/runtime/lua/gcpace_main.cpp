// gcpace_main: the collector's pace over each chunk file named, one line
// each (test-only; built over a VM that steps its collector one step at
// a time, as Lua's own luaC_step does).
#include "tests/runtime/lua/gcpace.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("%s\n", gcpace(chunk).c_str());
  }
  return 0;
}
