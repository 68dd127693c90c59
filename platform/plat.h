// plat.h: the platform's own controls, for pixdev, the front ends and tests.
// Device programs use dos.h (and wide.h) only.
#pragma once

#include <cstdint>

#include "device/image.h"

// Host tools name the image they work on before the first platform call;
// device programs find theirs as img_defaultpath says ($PIXDEV_IMAGE first).
// path is copied.
void plat_open(const char *path);
// As plat_open, for an image this process may only read: opened read-only
// and mapped privately, so that nothing reaches the file.
void plat_openprivate(const char *path);

// The hardware page and the memory of the image in use (opened on first use).
hwpage *plat_hw();
uint8_t *plat_mem();

// Tool mode, for programs that inspect or edit the image from outside the
// device (pixdev itself): calls cost nothing and deliver no ticks. Call
// before the first platform call.
void plat_toolmode();

// Writes the device time back into the hardware page (done at every tick,
// at exec and at exit as well) and the report lines still waiting out.
void plat_sync();

// Runs the device's tick now, as the clock would (for tests of handlers).
void plat_tick();

// Opening the image failed: the message goes to stderr and the program ends
// with this status.
constexpr int PLAT_NOIMAGE = 125;

// The image's file cut short by another process while it is mapped: a
// device program says so and ends with PLAT_NOIMAGE; a tool (pixdev) goes on
// over zero pages in place of the image's (plat_lost then says so), so that
// it can end the run in order. plat_detach puts the zero pages in at once,
// for a tool that has seen the file shrink; plat_catchbus takes SIGBUS back
// from a handler installed since the image was opened (a front end's),
// passing on to it every SIGBUS that is not the image's.
void plat_detach();
void plat_catchbus();
bool plat_lost();
