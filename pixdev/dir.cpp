// dir.cpp: `pixdev dir`: the entries of the memory directory.
#include <climits>
#include <cstdio>
#include <cstring>

#include "launcher/memdir.h"
#include "pixdev/imagefile.h"
#include "pixdev/pixdev.h"
#include "pixdev/restore.h"
#include "platform/plat.h"

namespace {

// The 8 name bytes, printable, zero-ended.
void printable(const char name[ENTRY_NAMELEN + 1], char out[33]) {
  int k = 0;
  for (uint32_t i = 0; i < ENTRY_NAMELEN && name[i]; i++) {
    uint8_t c = uint8_t(name[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out[k++] = char(c);
    } else {
      k += snprintf(out + k, 5, "\\x%02x", c);
    }
  }
  out[k] = 0;
}

// The entries of one area, a line each; a damaged one is marked. Its walk
// ends at an entry it cannot step over.
void listarea(uint8_t a) {
  entrywalk w;
  if (areabegin(a, &w) != 0) return;
  char raw[ENTRY_NAMELEN + 1], name[33];
  for (int step; (step = entrywalk_step(&w)) != WALK_END;) {
    entry_name(w.at, raw);
    printable(raw, name);
    printf("%-4u %-8s %5u %5u%s\n", a, name, w.size, entry_datasize(a, w.size),
           w.damage ? "  damaged" : "");
    if (step == WALK_STOP) break;
  }
}

// Each piece of damage, a line on stderr: where it is and where it begins.
void sayfaults(int32_t n) {
  static dirfault f[64];
  uint32_t shown = n < 64 ? uint32_t(n) : 64;
  dirscan(f, shown);
  for (uint32_t i = 0; i < shown; i++) {
    char name[33];
    printable(f[i].name, name);
    if (f[i].area == 0)
      fprintf(stderr, "pixdev dir: damaged: the area table at %05X: %s\n", unsigned(f[i].at),
              f[i].what);
    else if (f[i].name[0])
      fprintf(stderr, "pixdev dir: damaged: area %u, entry %s at %05X: %s\n", f[i].area, name,
              unsigned(f[i].at), f[i].what);
    else
      fprintf(stderr, "pixdev dir: damaged: area %u at %05X: %s\n", f[i].area, unsigned(f[i].at),
              f[i].what);
  }
  if (uint32_t(n) > shown)
    fprintf(stderr, "pixdev dir: damaged: %d more\n", int(n - int32_t(shown)));
}

int list() {
  plat_mem();  // the image mapped before the first read (tool mode has no slow path)
  printf("area name      size  data\n");
  for (uint8_t a = 1; a <= 15; a++) listarea(a);
  fflush(stdout);
  int32_t n = dirscan(nullptr, 0);
  if (n == 0) return 0;
  sayfaults(n);
  fprintf(stderr,
          "pixdev dir: the memory directory is damaged (pixdev reset makes a fresh image)\n");
  return 1;
}

}  // namespace

int pixdev_dir(int argc, char **argv) {
  const char *opt;
  if (int rc = pixdev_imagearg(argc, argv, "dir", &opt); rc != 0) return rc;
  // Only reads, so it takes no run lock: a run starting meanwhile is not
  // refused, and a listing taken during a run may catch a change midway.
  char path[PATH_MAX];
  if (int rc = pixdev_image(opt, path, sizeof path, nullptr, true); rc != 0) return rc;
  plat_toolmode();
  restore_notice(path, plat_hw());
  return list();
}
