// front.h: the interactive front ends of pixdev (an SDL2 window and a
// terminal view) and the one record through which they see the device.
//
// The front ends never reach into the device core: pixdev fills a frontview
// with a few callbacks and hands it to front_window or front_terminal, which
// run until the user quits. Everything runs on pixdev's main thread; the
// device programs themselves run in their own processes beside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/inspect.h"

constexpr int FRONT_W = 128;  // the panel's dots across
constexpr int FRONT_H = 64;   // and down

// What the device program is doing, as frontview::poll reports it.
enum frontrun : uint8_t {
  FRONT_RUNNING = 0,  // a device program is running
  FRONT_PAUSED = 1,   // running, but device time is held (pause)
  FRONT_EXITED = 2,   // the last device program ended with exit status `status`
};

struct frontstatus {
  const char *program;  // name of the running (or last) program, e.g. "PIXVM"
  frontrun run;
  int status;  // exit status once run == FRONT_EXITED (128 + n: signal n)
  // A line the front ends show while it is set, in place of "running"
  // ("stopped at game.lua:12", from pixdev debug); null: none.
  const char *note;
  // Set (1) when the view ends the session, as the user's quit would
  // (pixdev debug's `quit` beside the window).
  int quit;
};

// A command prompt that shares the terminal view (pixdev debug's): its
// transcript and its line take the rows below the panel. While it has the
// keys they edit its line; while it has not, they go to the device as
// ever, and Ctrl-C is its interrupt.
struct frontprompt {
  void *ctx;         // handed back to every callback
  const char *text;  // shown before the line, "(pixdev) "
  // Whether the prompt has the keys now.
  int (*active)(void *ctx);
  // A line entered: 0, FRONT_PROMPT_QUIT to end the view, or
  // FRONT_PROMPT_AGAIN to run the program again.
  int (*line)(void *ctx, const char *text);
  // Ctrl-C while the prompt has not the keys.
  void (*interrupt)(void *ctx);
  // The view shows the prompt (on != 0) or no longer does: while it does,
  // the prompt's text goes to output, not to standard output.
  void (*shown)(void *ctx, int on);
  // Copies up to n bytes of the prompt's text since the last call into
  // buf; the count, 0 when nothing new.
  size_t (*output)(void *ctx, char *buf, size_t n);
};
constexpr int FRONT_PROMPT_QUIT = 1, FRONT_PROMPT_AGAIN = 2;

struct frontview {
  void *ctx;  // handed back to every callback

  // Copies what the panel shows into lum[y * FRONT_W + x]: the blend of
  // the last two panel samples with the contrast applied, as luminance,
  // 0 = darkest to 255 = lightest. Returns the number of the newest sample (it grows by one
  // at every panel sample, so a front end sees how many samples passed).
  uint32_t (*panel)(void *ctx, uint8_t lum[FRONT_W * FRONT_H]);
  // Panel samples per second of device time (the device's tick rate).
  double panelhz;

  // Presses (down != 0) or releases one key matrix position.
  void (*key)(void *ctx, uint8_t row, uint8_t col, int down);

  // Called once a frame: does the device side's housekeeping (reaping an
  // ended program, for instance) and reports the program's state.
  void (*poll)(void *ctx, frontstatus *st);

  // Holds (on != 0) or releases device time.
  void (*pause)(void *ctx, int on);
  // Optional (nullptr: no frame step). While device time is held, lets it
  // run up to and through the next tick, then holds it again, so the panel
  // shows the sample of that tick.
  void (*step)(void *ctx);
  // Sets the speed factor of device time (1 = the device's own pace).
  void (*speed)(void *ctx, double factor);
  double basespeed;  // the factor chosen on the command line (--speed)

  // Runs again what was run (the script, the launcher), stopping the
  // program first when it still runs.
  void (*relaunch)(void *ctx);
  // Optional: a few words the status line adds while a program runs, about
  // how it runs ("waits skipped"); nullptr for none.
  const char *note;

  // Optional (nullptr: the device programs write to pixdev's own standard
  // output and error). Copies up to n bytes of what the device programs
  // wrote since the last call into buf, all from one stream, sets *stream
  // to 1 (standard output) or 2 (standard error) and returns the count; 0
  // when nothing new. Called once a frame. The terminal view shows the last
  // lines under the panel, since the programs' text would otherwise land in
  // the middle of its picture; the window passes the bytes on to pixdev's
  // own standard output and error.
  size_t (*console)(void *ctx, char *buf, size_t n, int *stream);

  // Optional (nullptr: no inspector). Fills r with the device's state as it
  // is now (device/inspect.h): the image's part read afresh, the program's
  // part (drawing mode, heap, sprite slots) the latest it sent. r's page
  // and slot pointers hold until the next call.
  void (*inspect)(void *ctx, inspectrec *r);

  // Optional (nullptr: none): the prompt the terminal view shows below the
  // panel, with the device programs' text and pixdev's standard error in
  // its transcript. The window leaves it alone.
  const frontprompt *prompt;
};

// Return codes of the two entry points.
enum frontend : int {
  FRONT_QUIT = 0,       // the user quit (Q, Ctrl+Q, closing the window, Ctrl-C, a signal)
  FRONT_NODISPLAY = 1,  // this front end cannot run here; pixdev falls back
  FRONT_FAILED = 2,     // it started but failed; the message went to stderr
};

// Runs the SDL2 window until the user quits. FRONT_NODISPLAY when no display
// can be opened (no DISPLAY, no video driver).
int front_window(frontview *view);

// Runs the terminal view until the user quits. FRONT_NODISPLAY when standard
// input or output is not a terminal.
int front_terminal(frontview *view);
