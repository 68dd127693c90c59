// host.h: PIXVM's services: those it gives the device library (rt_devhost,
// see devlib/host.h) and those of its own main program.
#pragma once

#include <cstdint>

#include "devlib/host.h"
#include "platform/dos.h"

// clockwait, putvect, unhookvectors and devroom, for g_sethost.
extern const devhost rt_devhost;

// Waits at least 2n hundredths of a second by the DOS clock, halting
// between readings except in the last 6 hundredths.
void clockwait(uint16_t n);

// The runtime's own fixed waits (before the script and after an error):
// clockwait(n), or, when the run asks for no waits (pixdev run --no-wait),
// device time moved on by 2n hundredths at once.
void fixedwait(uint16_t n);

// Rewrites both halves of vector n with interrupts held off, so that no
// interrupt runs through a half-written entry.
void putvect(uint8_t n, farptr h);

// Points vectors 9 and 4Ah at vector FFh's handler / puts them back.
void hookvectors();
void unhookvectors();

// The script heap's room in the device's bytes, the figure scripts are
// shown: the whole arena stands for the DEVROOM bytes the device leaves a
// script, so heaproom() is scaled by DEVROOM / HEAPSIZE (host objects are
// about twice their device size) and never exceeds 65535, the device's
// 16-bit range. It reaches 0 when the arena is full, where "ERR" comes.
uint32_t devroom();
