// termkeys.h: the terminal view's keys: the bytes and escape sequences the
// terminal sends, made into presses and releases of host keys.
#pragma once

#include "front/loop.h"

// A lone ESC this long before anything follows is the Escape key, not the
// start of a sequence (ms).
constexpr int TERMKEYS_ESC_MS = 30;

// The view's own use of a key that acts once (no hold): true when the view
// took it (the help turning a page), false to press and let go of it.
using termkeys_taken = bool (*)(frontloop *c, const char *name);

// Forgets every key held and every byte not yet decoded, at a view's start;
// taken is the view's hook (may be null).
void termkeys_reset(termkeys_taken taken);

// A prompt's use of the keys (termprompt.h): a byte typed (name null, ch
// the byte) or a named key; true when the prompt took it, which then goes
// nowhere else.
using termkeys_text = bool (*)(frontloop *c, const char *name, int ch);

// Sets the prompt's hook (null: none); termkeys_reset leaves it.
void termkeys_prompt(termkeys_text hook);

// Whether bytes of an escape sequence wait for the rest: read again within
// TERMKEYS_ESC_MS even when nothing more comes.
bool termkeys_pending();

// Reads what standard input holds (non-blocking) and acts on it through c.
// -1 at end of input or on a read error, else 0.
int termkeys_read(frontloop *c);

// Lets go of held keys whose time is up (all of them with all), and acts on
// second presses that no auto-repeat followed.
void termkeys_expire(frontloop *c, int all);
