// front.cpp: what pixdev's own help shows of the front ends.
#include "front.h"

#include <cstdio>

#include "keys.h"

const char *front_keyhelp() {
  static char text[4096];
  hostmap map;
  keys_default(&map);
  char path[512], err[2048];
  // The user's remap file is part of the map the help describes.
  if (keys_path(path, sizeof path) == 0) keys_load(&map, path, err, sizeof err);
  keys_help(&map, text, sizeof text);
  return text;
}
