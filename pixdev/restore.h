// restore.h: the image as it was before a run, kept beside it, and the way
// back to it after a run that did not end cleanly.
//
// Before a run changes anything, pixdev writes a copy of the image to
// IMAGE.before (a temporary file, renamed into place) and marks the
// run as under way in the image's hardware page. When the run ends with the
// memory directory sound, the mark goes. A run cut off midway (pixdev
// killed, the machine stopped) or one that left the directory damaged keeps
// the mark: the next `pixdev run`, `dir` or `reset` says so in one line, and
// `pixdev restore` puts IMAGE.before back. While a mark stands, later runs
// keep that copy rather than overwrite it, so the way back stays open.
#pragma once

#include "device/image.h"

// The kept copy's path: path + ".before". 0, or -1 when it is too long.
int restore_keptpath(const char *path, char *out, size_t n);

// The one-line notice on stderr when hw marks a run that did not end
// cleanly: when, what ran, whether the directory is sound (the image's
// memory must be the platform's), and the way back.
void restore_notice(const char *path, const hwpage *hw);

// At the start of a run, once the run lock is held and before anything is
// written: the notice, the copy (unless a mark stands), the mark. The image
// is the platform's (tool mode); lockfd is the run lock's fd on it. 0, or -1
// after a message (nothing changed).
int restore_beforerun(const char *path, int lockfd, hwpage *hw, const char *program);

// When the run has ended (pixdev saw its program end): the mark cleared when
// the memory directory is sound, else one line saying the run left it
// damaged and how to go back.
void restore_afterrun(const char *path, hwpage *hw);
