// fileout.h: whole writes to files, and files that appear only when complete.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Writes all n bytes to fd, again after an interrupted or short write.
// 0, or -1 with errno set.
int fileout_all(int fd, const void *buf, size_t n);

// Makes the folder dir and every missing folder above it (mode 0755). 0 when
// dir is then a folder, else -1 (errno EEXIST when something else is there). dir is changed while it
// works and given back as it was.
int fileout_mkdirs(char *dir);

// Writes buf into the temporary file "PATH.new.PID" beside path (created
// with mode, under the umask) and gives its name in tmp. 0, or -1 with errno
// set and no temporary file left behind. The caller puts it in place.
int fileout_beside(const char *path, const void *buf, size_t n, mode_t mode, char *tmp,
                   size_t tmpn);
