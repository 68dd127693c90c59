// debugcmd.cpp: `pixdev debug`: the terminal prompt, or the Debug Adapter
// Protocol with --dap; both over the session of debug.h.
#include <cstring>

#include "pixdev/debug.h"
#include "pixdev/pixdev.h"
#include "pixdev/run.h"

int pixdev_debug(int argc, char **argv) {
  run_strict = true;  // under the debugger the ignored calls are always said
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--dap") == 0) return dap_main(argc, argv);
  return prompt_main(argc, argv);
}
