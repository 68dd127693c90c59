// imagefile.h: the device image a command works on: its path, and its
// opening as this process's platform image.
#pragma once

#include <cstddef>

// The image's path as given: opt (--image), else PIXDEV_IMAGE, else the
// default under the state folder. Only the default one gets its missing
// folders made; a path the user named must be in a folder that is there,
// so that a typo is not taken for a fresh device. 0, or PIXDEV_USAGE after
// a message on stderr.
int pixdev_givenpath(const char *opt, char *given, size_t n);

// The image's absolute path (as pixdev_givenpath) without opening it. 0, or
// PIXDEV_USAGE after a message on stderr.
int pixdev_imagepath(const char *opt, char *path, size_t n);

// Finds the image path (pixdev_imagepath), makes the image this process's
// platform image (plat_open), opens or creates it and checks it. With
// runlock, also takes the run lock (image.h) and leaves its fd there. With
// readonly (and no runlock), an image this process may not write is read
// through a private copy of its pages. 0, or the exit status after a
// message on stderr: PIXDEV_USAGE, or PIXDEV_INUSE when another run holds
// the image.
int pixdev_image(const char *opt, char *path, size_t n, int *runlock = nullptr,
                 bool readonly = false);

// The arguments of a command that takes only --image PATH: 0 with *opt the
// path or null, or PIXDEV_USAGE after a message naming cmd.
int pixdev_imagearg(int argc, char **argv, const char *cmd, const char **opt);
