// main.cpp: the simulated device's command: hands each command its
// arguments, answers --help and --version.
//
// A new command is a line of the table below, a function declared in
// pixdev.h, its usage line and help in help.cpp and its part of
// docs/pixdev.md.
#include <cstdio>
#include <cstring>

#include "cli/version.h"
#include "pixdev/pixdev.h"

namespace {

struct command {
  const char *name;
  int (*run)(int argc, char **argv);
};

const command commands[] = {
    {"run", pixdev_run},       {"debug", pixdev_debug},     {"dir", pixdev_dir},
    {"reset", pixdev_reset},   {"restore", pixdev_restore}, {"test", pixdev_test},
    {"export", pixdev_export},
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fputs(pixdev_usage, stderr);
    return PIXDEV_USAGE;
  }
  const char *verb = argv[1];
  if (strcmp(verb, "help") == 0) {
    pixdev_help();
    return 0;
  }
  // --help and --version anywhere before "--", in place of the command.
  for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; i++) {
    if (strcmp(argv[i], "--help") == 0 || (i == 1 && strcmp(argv[i], "-h") == 0)) {
      pixdev_help();
      return 0;
    }
    if (strcmp(argv[i], "--version") == 0) {
      cli_printversion("pixdev");
      return 0;
    }
  }
  for (const command &c : commands)
    if (strcmp(verb, c.name) == 0) return c.run(argc - 1, argv + 1);
  fprintf(stderr, "pixdev: unknown command '%s'\n%s", verb, pixdev_usage);
  return PIXDEV_USAGE;
}
