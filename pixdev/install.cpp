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
  if (n > entry_maxdata(1)) {
    fprintf(stderr, "pixdev run: %s: too large for an entry (at most %u bytes)\n", file,
            unsigned(entry_maxdata(1)));
    return -1;
  }
  if (dircheck() != 0) {
    fprintf(stderr, "pixdev run: the memory directory of the image is damaged (pixdev dir shows where)\n");
    return -1;
  }
  entryinfo info;
  if (makeentry(1, "LUA", uint32_t(n), &info) != 0) {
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

