// recfile.h: the file a recording is written into.
//
// It is written under a temporary name beside its target and put in place
// only when the recording ends whole, so a half recording is never seen. A
// symlink at the target is followed (the recording goes where it points and
// the link stays), and a file already there is never replaced: two
// recordings started in the same second under one name both keep theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct recfile {
  FILE *f;         // the temporary file, open for writing; null when none
  char path[512];  // the target, links followed
  char tmp[520];   // the temporary name: path.partPID
};

// Opens the temporary file for a recording to path. 0, or -1 with
// "PATH: reason" in err.
int recfile_open(recfile *r, const char *path, char *err, size_t errn);

// Closes the file; when written is true and frames is not 0, puts it in
// place. 0, or -1 with "PATH: reason" in err and the temporary removed.
int recfile_close(recfile *r, bool written, uint32_t frames, char *err, size_t errn);

// Closes and removes the temporary file, if any.
void recfile_abort(recfile *r);

// "PATH: WHY" into err (size errn; err may be null).
void recfile_fail(char *err, size_t errn, const char *path, const char *why);
