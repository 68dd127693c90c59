// main.cpp: the simulated device's command: hands run, dir, reset and
// restore their arguments, answers --help.
#include <cstdio>
#include <cstring>

#include "pixdev/pixdev.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    fputs(pixdev_usage, stderr);
    return PIXDEV_USAGE;
  }
  const char *verb = argv[1];
  if (strcmp(verb, "--help") == 0 || strcmp(verb, "-h") == 0 || strcmp(verb, "help") == 0) {
    pixdev_help();
    return 0;
  }
  for (int i = 2; i < argc; i++)
    if (strcmp(argv[i], "--help") == 0) {
      pixdev_help();
      return 0;
    }
  if (strcmp(verb, "run") == 0) return pixdev_run(argc - 1, argv + 1);
  if (strcmp(verb, "dir") == 0) return pixdev_dir(argc - 1, argv + 1);
  if (strcmp(verb, "reset") == 0) return pixdev_reset(argc - 1, argv + 1);
  if (strcmp(verb, "restore") == 0) return pixdev_restore(argc - 1, argv + 1);
  fprintf(stderr, "pixdev: unknown command '%s'\n%s", verb, pixdev_usage);
  return PIXDEV_USAGE;
}
