// fifoout.h: a FIFO given as an output file, opened once it has a reader.
//
// Opening a FIFO for writing waits for a reader. pixdev opens the FIFOs of
// --report and --snap before the run, and waits with the stop signals
// live, so that a reader started after pixdev still gets the stream and a
// stop while none comes ends pixdev at once.
#pragma once

// When path names a FIFO: opens it for writing (close-on-exec, blocking
// writes) once a reader has it open, saying once after a second that it
// waits. The descriptor, or -1 with errno set; FIFOOUT_NOTFIFO when path
// is no FIFO; FIFOOUT_STOPPED when a stop signal came first (sig_caught()
// tells which).
int fifoout_open(const char *path);

constexpr int FIFOOUT_NOTFIFO = -2;
constexpr int FIFOOUT_STOPPED = -3;
