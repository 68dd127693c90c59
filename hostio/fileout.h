// fileout.h: whole writes to files, and files that appear only when complete.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Writes all n bytes to fd, again after an interrupted or short write.
// 0, or -1 with errno set.
int fileout_all(int fd, const void *buf, size_t n);
// As fileout_all, at offset at of fd (its file position unchanged).
int fileout_at(int fd, const void *buf, size_t n, off_t at);

// Makes the folder dir and every missing folder above it (mode 0755). 0 when
// dir is then a folder, else -1 (errno EEXIST when something else is there). dir is changed while it
// works and given back as it was.
int fileout_mkdirs(char *dir);

// Writes buf into a new temporary file "PATH.new.PID" (".N" added when that
// name is taken) beside path, created with mode under the umask, its blocks
// allocated whole before the write (so it is never sparse, and a disk that
// cannot hold it fails here with ENOSPC), and gives its name in tmp. 0, or -1
// with errno set and no temporary file left behind. The caller puts it in place.
int fileout_beside(const char *path, const void *buf, size_t n, mode_t mode, char *tmp,
                   size_t tmpn);

// A piece of a file's bytes.
struct fileout_part {
  const void *buf;
  size_t n;
};
// As fileout_beside, the file's bytes being the nparts parts one after another.
int fileout_besideparts(const char *path, const fileout_part *parts, int nparts, mode_t mode,
                        char *tmp, size_t tmpn);

// Follows the symbolic links at path (a chain of them, relative or absolute)
// to the name they end at, into out (size n); path itself when it is no
// link. That name may not exist yet (a dangling link). 0, or -1 with errno
// set (ELOOP past 40 links, ENAMETOOLONG).
int fileout_resolve(const char *path, char *out, size_t n);

// Writes buf as the whole content of the output file path, by what is there:
//  - nothing, or a regular file: into a temporary file beside it, renamed over
//    it once complete, so a reader never sees half a file (a regular file
//    keeps its permission bits; a new one gets mode under the umask);
//  - a character device or a FIFO: straight into it (a FIFO waits for its
//    reader), never replaced;
//  - a symbolic link: to the file it ends at, by these same rules; the link stays.
// A folder, a block device or a socket is refused (EISDIR, EINVAL) untouched.
// 0, or -1 with errno set and no temporary file left behind.
int fileout_write(const char *path, const void *buf, size_t n, mode_t mode);
