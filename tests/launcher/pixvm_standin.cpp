// pixvm_standin: plays PIXVM's part in the launcher's exec tests. Prints
// its argument 0 and the decoded hand-over block (segment, offset, size)
// on one line, touching nothing of the device.
#include "launcher/handover.h"

#include <cstdio>

int main(int argc, char **argv) {
  uint8_t b[6];
  if (argc != 2 || handover_decode(argv[1], b) != 0) {
    printf("standin: bad arguments (%d)\n", argc);
    return 3;
  }
  printf("%s %d %d %d\n", argv[0], b[0] | b[1] << 8, b[2] | b[3] << 8, b[4] | b[5] << 8);
  return 0;
}
