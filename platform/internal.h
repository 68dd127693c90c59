// internal.h: what the platform's files share.
#pragma once

#include <csignal>
#include <cstdint>

#include "../device/image.h"
#include "dos.h"

namespace pixplat {
extern hwpage *hw;
extern volatile sig_atomic_t iflag;  // the processor's interrupt flag
extern volatile sig_atomic_t inisr;  // a tick's handler chain is running
extern bool tool;

#define TICKSIG (SIGRTMIN + 2)

void ensure();                 // opens the image on first use
uint32_t startnumber();        // this program's start number on the image (0: a tool)
farptr rawvector(uint8_t n);   // vector n, read without cost
void dispatch(farptr h);       // runs the handler at h (no flags change)
}  // namespace pixplat

void plat_stoptimer();     // before an exec
void plat_restarttimer();  // after a failed exec
