// inspector.h: the inspector's record as pixdev keeps it while a program
// runs: the image's part read afresh, the program's part (drawing mode,
// heap, sprite slots) the latest the program sent over the host channel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/inspect.h"

// Fills all of r: the image's part from mem and hw as they are now, the
// program's part from what the channel brought. r's slot bytes point into
// pixdev's own copies, which hold until the next packet is taken.
void run_inspect(const uint8_t *mem, const hwpage *hw, inspectrec *r);

// Takes one of the program's packets (HC_HEAP, HC_SLOTS, HC_MODE); false
// for any other kind, which it leaves alone.
bool run_inspectpacket(const uint8_t *p, size_t n);

// Forgets the program's part (a new program starts: until it says its
// state, none is known).
void run_inspectforget();
