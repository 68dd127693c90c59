// webhost.h: what the web build's platform asks of its host, the page or
// node (web/runner.js): the image, the other program, sleeping.
//
// Each program runs in a module instance of its own, started afresh by the
// host, so a program's exec ends its instance and the host starts the next
// one on the same image: process semantics as on Linux. The host holds the
// image between programs (and in the page, between visits) and copies it
// into each instance as it starts and out as it ends, whatever the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/image.h"

// Fills mem (IMG_MEMSIZE bytes) and hw (IMG_HWSIZE) with the image the host
// holds, and name (size n) with this program's name. 0, or -1 when the host
// holds none.
int webhost_imagein(uint8_t *mem, hwpage *hw, char *name, size_t n);

// 0 when DOS path "X:\NAME.EXE" names a program the host can start
// (LAUNCHER or PIXVM, any case, with or without .EXE), else -1.
int webhost_find(const char *path);

// Asks the host to start the program at path with argv once this instance
// has ended (the caller then ends it).
void webhost_exec(const char *path, char *const argv[]);

// Gives the host's event loop ms milliseconds (keys, drawing); the page's
// build only (node's runs are in virtual time and never sleep).
void webhost_sleep(uint32_t ms);
