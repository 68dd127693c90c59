// install.cpp: a chunk file installed as entry LUA of area 1, as the
// launcher installs the game chunk.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "launcher/handover.h"
#include "launcher/memdir.h"
#include "pixdev/run.h"

int run_install(const char *file, uint8_t block[6]) {
  FILE *f = fopen(file, "rb");
  if (!f) {
    fprintf(stderr, "pixdev run: %s: %s\n", file, strerror(errno));
    return -1;
  }
  static uint8_t data[65536];
  size_t n = fread(data, 1, sizeof data, f);
  bool err = ferror(f) != 0;
  fclose(f);
  if (err) {
    fprintf(stderr, "pixdev run: %s: cannot read\n", file);
    return -1;
  }
  if (n > 65535 - 24) {
    fprintf(stderr, "pixdev run: %s: too large for an entry (at most %d bytes)\n", file, 65535 - 24);
    return -1;
  }
  if (dircheck() != 0) {
    fprintf(stderr, "pixdev run: the memory directory of the image is damaged (pixdev reset)\n");
    return -1;
  }
  entryinfo info;
  uint16_t size = uint16_t(n + 24);
  int16_t rc = setentry(1, "LUA", size, findentry(1, "LUA", nullptr) ? SET_RESIZE : SET_CREATE);
  if (rc != 0 || findentry(1, "LUA", &info) < 0) {
    fprintf(stderr, "pixdev run: no room for %s in the memory directory\n", file);
    return -1;
  }
  if (putentry(&info, data, 0, uint16_t(n)) != n) {
    fprintf(stderr, "pixdev run: cannot copy %s into the entry\n", file);
    return -1;
  }
  handover_block(info.seg, info.off, info.datasize, block);
  return 0;
}

