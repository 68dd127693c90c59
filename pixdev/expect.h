// expect.h: `pixdev run --expect REPORT`: the run's report against a saved
// one, line by line (times, modes and CRCs, the exit line).
#pragma once

#include <cstddef>

#include "pixdev/run.h"

// Before anything else of the run: reads REPORT. 0, or -1 after a message.
int expect_begin(const runopts &o);

// Once the program is installed, before the run: keeps the image's state,
// from which a mismatch is run again for its picture, and gives the run a
// report file of its own (removed at the end) when --report is not given.
// 0, or -1 after a message.
int expect_keep(runopts &o, const hwpage *hw, const uint8_t *mem);

// After the run that ended with STATUS: 0 when the reports match; else 1,
// after naming the first line that differs and writing PNGs of the screen
// there: the actual one (the run again from the kept state, to that time)
// and the expected one when REPORT has a snapshot beside it for that time
// (REPORT's name without its extension, "-", the time, ".png").
int expect_end(const runopts &o, const launch &l, hwpage *hw, uint8_t *mem, int nkeys, int status);
