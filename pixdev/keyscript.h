// keyscript.h: key scripts of headless runs.
//
// One event a line: `TIME down KEY` or `TIME up KEY`, TIME in device
// milliseconds from the start of the run, KEY a name of the key map or
// ROW,COL. `#` starts a comment; blank lines are skipped.
#pragma once

#include <cstddef>

#include "device/image.h"

// Reads the script at path ("-": standard input, named "stdin" in
// messages) into keys (at most max events), sorted by time (events of the
// same time keep their order). Returns the number of events, or -1 with
// "PATH:LINE: reason" in err.
int keyscript_load(const char *path, hwkey *keys, int max, char *err, size_t errn);
