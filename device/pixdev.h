// pixdev.h: what pixdev's files share.
#pragma once

#include <cstddef>

// Finds the image path (--image, else the default), makes it absolute, puts
// it in PIXDEV_IMAGE for the programs, opens or creates the image and
// checks it. 0, or -1 after a message on stderr.
int pixdev_image(const char *opt, char *path, size_t n);

// The host file of a program beside pixdev ("launcher", "PIXVM").
int pixdev_beside(const char *name, char *out, size_t n);

int pixdev_run(int argc, char **argv);
int pixdev_dir(int argc, char **argv);

// Exit status for bad usage, a bad image or a bad file.
constexpr int PIXDEV_USAGE = 2;
