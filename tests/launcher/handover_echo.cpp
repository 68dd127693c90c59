// handover_echo: a test stand-in for the runtime's side of the hand-over.
// Decodes argument 1 and prints the six bytes in decimal, or "bad" with
// status 3 when the argument is missing or malformed.
#include "launcher/handover.h"

#include <cstdio>

int main(int argc, char **argv) {
  uint8_t b[6];
  if (argc < 2 || handover_decode(argv[1], b) != 0) {
    puts("bad");
    return 3;
  }
  printf("%d %d %d %d %d %d\n", b[0], b[1], b[2], b[3], b[4], b[5]);
  return 0;
}
