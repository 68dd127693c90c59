// ports.cpp: the I/O ports of the device.
//
//   2, 4      grey-mode settings: 02h/DBh row layout (grey), anything else
//             column layout (text; the system writes 04h/C3h)
//   5, 6, 7   display start low/high byte; writing 1 to port 7 applies it
//   13h, 14h  key matrix: the select word written low/high, the column byte
//             read back from 13h as the OR of the selected rows
//   1Dh..1Fh  three free-running counters: the device time in microseconds,
//             bits 0-7, 8-15 and 16-23 (or fixed values for a run)
//   E0h       the simulated machine's run flags (RUNFLAG_* of dos.h), read
//             at no cost in device time: the host's port, not the handheld's
// Every other port keeps the last byte written to it.
#include <bit>
#include <cstring>

#include "device/panel.h"
#include "platform/internal.h"

using namespace pixplat;

namespace {

// The select word's two bytes are read apart: a word read of two fresh
// byte stores (outportb to each) waits for both to reach the cache, where
// a byte read takes each from its store at once.
uint8_t keycolumns() {
  uint32_t lo = hw->port[0x13], hi = hw->port[0x14];
  uint8_t v = 0;
  for (; lo; lo &= lo - 1) v |= hw->keyrow[std::countr_zero(lo)];  // each selected row
  for (; hi; hi &= hi - 1) v |= hw->keyrow[8 + std::countr_zero(hi)];
  return uint8_t(v & 0x7E);
}

}  // namespace

uint8_t inportb(uint16_t port) {
  if (port == PORT_RUNFLAGS) {  // the host's, not the handheld's: no device time
    ensure();
    return hw->runflags;
  }
  step(COST_ACCESS);
  uint8_t p = uint8_t(port);
  if (port > 0xFF) return 0xFF;
  switch (p) {
    case 0x13:
      stoppoint();  // a program waiting for keys holds nothing half-done
      return keycolumns();
    case 0x1D:
    case 0x1E:
    case 0x1F: {
      int k = p - 0x1D;
      if (hw->randfixed) return hw->rand[k];
      return uint8_t((now / 1000u) >> (8 * k));
    }
    default:
      return hw->port[p];
  }
}

// What a write to port p does besides latching the byte.
[[gnu::always_inline]] static inline void porteffect(uint8_t p, uint8_t v) {
  switch (p) {
    case 2:
    case 4:
      hw->panelmode = panel_mode(hw);
      break;
    case 7:
      if (v == 1) hw->dispstart = uint16_t(hw->port[5] | (hw->port[6] << 8));
      break;
    default:
      break;
  }
}

void outportb(uint16_t port, uint8_t v) {
  step(COST_ACCESS);
  if (port > 0xFF) return;
  hw->port[port] = v;
  porteffect(uint8_t(port), v);
}

// Both bytes are latched by one store, so that a word read of the two
// (port 7's display start) takes them from the store at once, where two
// byte stores would make it wait for both to reach the cache.
void outport(uint16_t port, uint16_t v) {
  step(COST_ACCESS);
  if (port > 0xFF) return;
  if (port == 0xFF) {  // the high byte goes to port 100h, which is none
    hw->port[0xFF] = uint8_t(v);
    porteffect(0xFF, uint8_t(v));
    return;
  }
  const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::memcpy(&hw->port[port], b, 2);
  porteffect(uint8_t(port), b[0]);
  porteffect(uint8_t(port + 1), b[1]);
}
