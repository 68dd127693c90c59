// recfile.cpp: a recording's file, made whole beside its target.
#include "hostio/recfile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "hostio/fileout.h"

void recfile_fail(char *err, size_t errn, const char *path, const char *why) {
  if (err && errn) snprintf(err, errn, "%s: %s", path, why);
}

int recfile_open(recfile *r, const char *path, char *err, size_t errn) {
  memset(r, 0, sizeof *r);
  int t = -1;
  if (fileout_resolve(path, r->path, sizeof r->path) == 0)
    t = snprintf(r->tmp, sizeof r->tmp, "%s.part%d", r->path, int(getpid()));
  if (t < 0 || size_t(t) >= sizeof r->tmp) {
    recfile_fail(err, errn, path, "bad name");
    return -1;
  }
  r->f = fopen(r->tmp, "wbx");
  if (!r->f) {
    recfile_fail(err, errn, path, strerror(errno));
    return -1;
  }
  return 0;
}

int recfile_close(recfile *r, bool written, uint32_t frames, char *err, size_t errn) {
  if (!r->f) return -1;
  bool ok = written && frames > 0;  // nothing was shown: no file
  if (fclose(r->f) != 0) ok = false;
  r->f = nullptr;
  if (!ok) {
    unlink(r->tmp);
    recfile_fail(err, errn, r->path, frames ? "cannot be written" : "nothing was recorded");
    return -1;
  }
  // link() never replaces: a file made meanwhile under the name stays.
  if (link(r->tmp, r->path) != 0) {
    int e = errno;
    unlink(r->tmp);
    recfile_fail(err, errn, r->path, strerror(e));
    return -1;
  }
  unlink(r->tmp);
  return 0;
}

void recfile_abort(recfile *r) {
  if (!r->f) return;
  fclose(r->f);
  r->f = nullptr;
  unlink(r->tmp);
}
