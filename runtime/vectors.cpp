// vectors.cpp: vectors 9 and 4Ah, pointed at vector FFh's handler while
// PIXVM runs.
#include "runtime/host.h"

#include "platform/dos.h"

namespace {

farptr saved9;
farptr saved4a;

}  // namespace

void putvect(uint8_t n, farptr h) {
  disable();
  setvect(n, h);
  enable();
}

void hookvectors() {
  saved9 = getvect(0x09);
  putvect(0x09, getvect(0xFF));
  saved4a = getvect(0x4A);
  putvect(0x4A, getvect(0xFF));
}

void unhookvectors() {
  putvect(0x4A, saved4a);
  putvect(0x09, saved9);
}
