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

// Waits for pid within timeout seconds of wall time (0: no limit), turning
// a stop signal into a stop request. The program's exit status; 128 + the
// signal when pixdev received one; -1 on timeout (the program is killed).
int sig_await(pid_t pid, double timeout);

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
