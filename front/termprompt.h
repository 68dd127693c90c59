// termprompt.h: the terminal view's command prompt (frontprompt) in the
// rows below the panel: a transcript of what the prompt, the device
// programs and pixdev said, a status line, and a line editor with history.
#pragma once

#include <cstddef>

#include "front/loop.h"

// The band wants the panel's rows plus this many for the half-block
// picture; with fewer the panel is drawn in Braille.
constexpr int TP_BLOCKROWS = 10;
// Rows the band takes at least: the status line, one of the transcript and
// the prompt's line. A terminal shorter than the panel and these loses the
// panel's lowest rows.
constexpr int TP_MINROWS = 3;

// Starts the band for prompt p: the transcript empty, pixdev's standard
// error taken into it, p told it is shown. utf8: bytes past ASCII pass.
void tp_open(const frontprompt *p, int utf8);

// Ends the band after the terminal is put back: standard error restored,
// and the transcript written to standard output, so the session stays on
// the screen the view leaves.
void tp_close();

// Text for the transcript (what the device programs wrote).
void tp_text(const char *s, size_t n);

// A typed byte (name null) or named key from termkeys: true when the
// prompt took it. While the prompt has the keys it takes them all but the
// front end's own keys (Ctrl+Q, Ctrl+R, F-keys that are no device key's);
// while it has not, only Ctrl-C, its interrupt.
bool tp_key(frontloop *c, const char *name, int ch);

// Once a frame, after loop_frame: the prompt's output and standard error
// into the transcript, and the keys handed over when the prompt gains or
// loses them. True when the terminal's keyboard mode is to be set again
// (tp_active says which).
bool tp_frame(frontloop *c);

// Whether the prompt has the keys (as of the last tp_frame).
bool tp_active();

// Asks the next tp_frame to set the keyboard mode again (the terminal was
// set up afresh).
void tp_rekbd();

// The band's text for rows x cols, one line a row: the status line, the
// transcript's last lines (wrapped to cols) and the prompt's line. *crow and
// *ccol: where the cursor stands in it (0-based), *crow -1 when hidden.
void tp_band(const frontloop *c, int rows, int cols, char *out, size_t n, int *crow, int *ccol);
