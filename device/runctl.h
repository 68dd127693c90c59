// runctl.h: the run controls of headless runs, as the device's tick sees them.
//
// pixdev writes a key script, a stop time, a report path and snapshot times
// into the hardware page before it starts a program; the program's clock
// calls these at each of its slow-path steps and after each tick, so that
// key events land, the run stops, and report lines and PNG snapshots are
// written at exactly the device time they are due.
#pragma once

#include <cstdint>

#include "device/image.h"
#include "device/inspect.h"

// Puts down or lets go of every key-script event due by device time now.
void runctl_keys(hwpage *hw, uint64_t now);

// True when the run's stop time has come: device time and the stop mark are
// written into hw, and the caller ends the program with status 124.
bool runctl_until(hwpage *hw, uint64_t now);

// After a tick in virtual time: a report line when screen planes 0 to 2
// changed since the last one, and the snapshots due by now. Lines into a
// regular file wait in a buffer; others are written at once. With drawn
// false nothing wrote to the planes since the last tick, so they are not
// looked at again.
void runctl_tick(const uint8_t *mem, hwpage *hw, uint64_t now, bool drawn);

// After a tick in virtual time: the dumps due by now, each the record of
// this moment as JSON (device/inspect.h); prog fills the record's part the
// running program knows, once, when a dump is due.
void runctl_dumps(const uint8_t *mem, hwpage *hw, uint64_t now, void (*prog)(inspectrec *r));

// Writes the report lines still waiting: before the program ends, stops
// or execs another.
void runctl_flush(hwpage *hw);

// The device time of the next key event or of the stop, whichever comes
// first and before d; d when neither does.
uint64_t runctl_due(const hwpage *hw, uint64_t d);
