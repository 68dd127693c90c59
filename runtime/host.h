// host.h: services of PIXVM's main program used by the device library.
#pragma once

#include <cstdint>

#include "platform/dos.h"

// Waits at least 2n hundredths of a second by the DOS clock, halting
// between readings except in the last 6 hundredths.
void clockwait(uint16_t n);

// Rewrites both halves of vector n with interrupts held off, so that no
// interrupt runs through a half-written entry.
void putvect(uint8_t n, farptr h);

// Points vectors 9 and 4Ah at vector FFh's handler / puts them back.
void hookvectors();
void unhookvectors();

// Bytes by which the script heap can still grow at its top.
uint32_t heaproom();
