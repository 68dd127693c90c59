// cost.h: what each device access costs in device time.
//
// The model: the device is a slow 16-bit machine, and the only work of its
// programs the simulation can see is what they do through the platform. So
// device time advances by a fixed cost per call, by the size of bulk moves,
// and by halt (which skips to the next tick). The program's own computing
// (the Lua VM, C loops) is free. Virtual time (headless runs) is nothing but
// these sums, so runs are deterministic; real time uses the same sums to set
// the pace and sleeps whenever device time runs ahead of the host clock.
//
// All figures are nanoseconds of device time.
#pragma once

#include <cstdint>

constexpr uint32_t COST_ACCESS = 1000;     // one byte or word of memory, one port
constexpr uint32_t COST_SERVICE = 50000;   // a BIOS/DOS/system service call, an exec
constexpr uint32_t COST_BLOCK = 2000;      // setting up a block move or fill
constexpr uint32_t COST_BYTE = 250;        // each byte a block move, fill or host view covers
constexpr uint32_t COST_CHAR = 20000;      // each character the console draws

// Real time: the platform compares device time with the host clock once per
// PACE_NS of device time and sleeps when it is ahead by more than PACE_SLACK_NS.
constexpr uint64_t PACE_NS = 1000000;
constexpr uint64_t PACE_SLACK_NS = 2000000;
