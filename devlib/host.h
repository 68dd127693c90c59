// host.h: what the device library asks of the program that opens it.
//
// The library draws, reads keys and waits through the platform itself; these
// few services belong to its host program (PIXVM's main program provides
// them, a test may provide its own).
#pragma once

#include <cstdint>

#include "platform/dos.h"

// Waits at least 2n hundredths of a second by the DOS clock, halting
// between readings except in the last 6 hundredths.
void clockwait(uint16_t n);

// Rewrites both halves of vector n with interrupts held off, so that no
// interrupt runs through a half-written entry.
void putvect(uint8_t n, farptr h);

// Puts back vectors 9 and 4Ah as they were before the host pointed them
// at vector FFh's handler (a script that ends the program itself).
void unhookvectors();

// Bytes the script heap can still grow by, in the device's bytes: the
// figure scripts are shown. It never exceeds 65535, the device's 16-bit
// range, and reaches 0 when the heap is full, where "ERR" comes.
uint32_t devroom();
