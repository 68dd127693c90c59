// host.h: what the device library asks of the program that opens it.
//
// The library draws, reads keys and waits through the platform itself; these
// few services belong to its host program, which hands them over with
// g_sethost before it opens the library (PIXVM's main program gives its own,
// a test may give others).
#pragma once

#include <cstdint>

#include "platform/dos.h"

struct devhost {
  // Waits at least 2n hundredths of a second by the DOS clock.
  void (*clockwait)(uint16_t n);
  // Rewrites both halves of vector n with interrupts held off.
  void (*putvect)(uint8_t n, farptr h);
  // Puts back the vectors the host pointed at its own handlers (a script
  // that ends the program itself).
  void (*unhookvectors)();
  // Bytes the script heap can still grow by, in the device's bytes: the
  // figure scripts are shown. At most 65535, the device's 16-bit range; 0
  // when the heap is full, where "ERR" comes.
  uint32_t (*devroom)();
  // A line of strict mode (devlib/strict.h) said count times so far, for
  // pixdev's standard error; null drops it. Costs no device time.
  void (*say)(uint32_t count, const char *line);
};

// The host's services from now on; h must outlive the library's use.
void g_sethost(const devhost *h);

// The services in use, for the library's own files.
extern const devhost *g_host;
