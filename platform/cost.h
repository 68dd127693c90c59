// cost.h: what each device access costs in device time.
//
// The model: the device is a slow 16-bit machine, and the only work of its
// programs the simulation can see is what they do through the platform. So
// device time advances by a fixed cost per call, by the size of bulk moves,
// and by halt (which skips to the next tick). The program's own computing
// (the Lua VM, C loops) costs nothing by itself, so each access also stands
// for the work around it on the device: the interpreter's dispatch of the
// binding, the far-pointer arithmetic. Block moves and fills run at 0.4 MB/s
// (word moves into slow display memory). With these figures the game's play
// loop takes 28 to 36 ms of device time a frame (about 31 frames a second).
//
// Virtual time (headless runs) is nothing but these sums, so runs are
// deterministic; real time uses the same sums to set the pace and sleeps
// whenever device time runs ahead of the host clock.
//
// All figures are nanoseconds of device time.
#pragma once

#include <cstdint>

constexpr uint32_t COST_ACCESS = 10000;    // one byte or word of memory, one port
constexpr uint32_t COST_SERVICE = 200000;  // a BIOS/DOS/system service call, an exec
constexpr uint32_t COST_BLOCK = 20000;     // setting up a block move or fill
constexpr uint32_t COST_BYTE = 2500;       // each byte a block move, fill or host view covers
constexpr uint32_t COST_CHAR = 200000;     // each character the console draws

// Real time: the platform compares device time with the host clock once per
// PACE_NS of device time and sleeps when it is ahead by more than PACE_SLACK_NS:
// up to about a tick ahead, so that it sleeps a few times a tick rather than
// every couple of milliseconds (what the panel shows is sampled at the host's
// ticks all the same).
constexpr uint64_t PACE_NS = 1000000;
constexpr uint64_t PACE_SLACK_NS = 15000000;
// During a frame step (paused, one tick at a time) the device keeps close to
// the host clock, so that the step's tick, which comes from the host timer,
// arrives before the step's own tick's worth of device time has run out.
constexpr uint64_t PACE_STEP_SLACK_NS = 2000000;
