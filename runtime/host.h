// host.h: PIXVM's own services for its main program, besides those it
// gives the device library (devlib/host.h).
#pragma once

#include <cstdint>

#include "devlib/host.h"

// The runtime's own fixed waits (before the script and after an error):
// clockwait(n), or, when the run asks for no waits (pixdev run --no-wait),
// device time moved on by 2n hundredths at once.
void fixedwait(uint16_t n);

// Points vectors 9 and 4Ah at vector FFh's handler (unhookvectors puts them
// back).
void hookvectors();
