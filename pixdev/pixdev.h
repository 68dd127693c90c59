// pixdev.h: what pixdev's files share.
#pragma once

#include <cstddef>

// Finds the image path (--image, else the default), makes it absolute and
// the image of this process's platform (plat_open), opens or creates the
// image and checks it. With runlock, also takes the run lock (image.h) and
// leaves its fd there. With readonly (and no runlock), an image this process
// may not write is read through a private copy of its pages. A path the user
// named must be in a folder that is there; only the default path's folders
// are made. 0, or the exit status after a message on stderr: PIXDEV_USAGE,
// or PIXDEV_INUSE when another run holds the image.
int pixdev_image(const char *opt, char *path, size_t n, int *runlock = nullptr,
                 bool readonly = false);

// The image's absolute path (--image, else the default) without opening
// it; a path the user named must be in a folder that is there. 0, or
// PIXDEV_USAGE after a message on stderr.
int pixdev_imagepath(const char *opt, char *path, size_t n);

// The arguments of a command that takes only --image PATH: 0 with *opt the
// path or null, or PIXDEV_USAGE after a message naming cmd.
int pixdev_imagearg(int argc, char **argv, const char *cmd, const char **opt);

// The host file of a program beside pixdev ("launcher", "PIXVM").
int pixdev_beside(const char *name, char *out, size_t n);

int pixdev_run(int argc, char **argv);
int pixdev_dir(int argc, char **argv);
int pixdev_restore(int argc, char **argv);  // restore.h

// Exit status for bad usage, a bad image or a bad file.
constexpr int PIXDEV_USAGE = 2;

// Exit status of a run or reset refused because another run holds the
// image; apart from every status the device programs end with.
constexpr int PIXDEV_INUSE = 75;

// Exit status of a run whose outputs are incomplete: a report line or a
// snapshot could not be written (a message names it and the program's own
// status).
constexpr int PIXDEV_INCOMPLETE = 74;
