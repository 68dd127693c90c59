// signals.h: pixdev under SIGTERM, SIGINT and SIGHUP, at its own death, and
// when another process cuts the image short.
//
// A stop signal to pixdev, headless or not, becomes a stop request to the
// device program (SIGTERM, which the platform honours at the program's next
// safe point: a halt, a key read, an exec); pixdev waits for it and then
// exits with 128 + the signal it received. Should pixdev itself die (kill -9),
// the program gets the same request from the kernel (the parent-death
// signal), stops at its next safe point and so lets go of the image.
#pragma once

#include <csignal>
#include <sys/types.h>

#include "device/image.h"

// How long a program asked to stop may take before it is killed, in seconds
// of wall time.
constexpr double SIG_STOPWAIT_S = 3.0;

// From the start of `pixdev run`: the stop signals are held (blocked), so one
// that comes while pixdev sets the run up waits for the program to start.
void sig_hold();

// In the program's process (which shares pixdev's memory), before its exec:
// every handler of pixdev's back to the default, the signal mask oldmask
// with the stop signals let through, and the parent-death signal set to
// SIGTERM.
void sig_child(const sigset_t *oldmask);

// The limits sig_await keeps to.
struct awaitlimits {
  double timeout = 0;          // seconds of wall time; 0: no limit
  double idle = 0;             // seconds of wall time in which device time must move; 0: no limit
  const hwpage *hw = nullptr;  // where device time is read, for idle
};

// What sig_await returns when pixdev itself asked the program to stop.
constexpr int SIG_TIMEDOUT = -1;  // w.timeout passed
constexpr int SIG_IDLE = -2;      // w.idle passed with no device time

// Waits for pid, turning a stop signal into a stop request, and making one
// itself when w's timeout or idle time passes. A program that does not
// stop within SIG_STOPWAIT_S of the request is killed, which is said. The
// program's exit status; 128 + the signal when pixdev received one;
// SIG_TIMEDOUT or SIG_IDLE when it asked the stop itself.
int sig_await(pid_t pid, const awaitlimits &w);

// While the stop signals are held: waits up to seconds for one. The signal,
// noted as the one pixdev received, or 0 when none came.
int sig_waitstop(double seconds);

// Interactive runs, at the front end's first poll: the stop signals let
// through to handlers that note the signal and then do what the front end's
// own handlers do (end its loop). Once.
void sig_chainfront();

// After the front end's loop: the stop signals held again.
void sig_holdagain();

// The stop signal pixdev received, 0 when none.
int sig_caught();

// Whether the image file open on fd is shorter than an image: cut short by
// another process. Says so once, in the platform's words, unless the device
// program already did (its status is 125).
bool sig_imagelost(int fd, const char *path, int status);

// The exit status a wait status stands for (128 + N for signal N, with a
// message).
int run_decode(int ws);
