// dir.cpp: `pixdev dir`: the entries of the memory directory.
#include <climits>
#include <cstdio>
#include <cstring>

#include "launcher/memdir.h"
#include "pixdev/pixdev.h"
#include "platform/plat.h"

// The 8 name bytes at lin, printable, zero-ended.
static void entryname(const uint8_t *mem, uint32_t lin, char out[33]) {
  int k = 0;
  for (uint32_t i = 0; i < 8; i++) {
    uint8_t c = mem[(lin + i) & 0xFFFFFu];
    if (c == 0) break;
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out[k++] = char(c);
    } else {
      k += snprintf(out + k, 5, "\\x%02x", c);
    }
  }
  out[k] = 0;
}

static int list() {
  const uint8_t *mem = plat_mem();
  static uint32_t pos[8192];
  int bad = 0;
  printf("area name      size  data\n");
  for (uint8_t a = 1; a <= 15; a++) {
    int32_t n = areawalk(a, pos, uint16_t(sizeof pos / sizeof pos[0]));
    if (n < 0) {
      printf("%-4u (damaged: the entries of this area do not walk)\n", a);
      bad = 1;
      continue;
    }
    for (int32_t i = 0; i < n; i++) {
      uint32_t p = pos[i];
      uint16_t size = uint16_t(mem[p] | (mem[(p + 1) & 0xFFFFFu] << 8));
      int data = int(size) - (a == 1 ? 24 : 14);
      char name[33];
      entryname(mem, p + 3, name);
      printf("%-4u %-8s %5u %5d\n", a, name, size, data);
    }
  }
  if (dircheck() != 0) {
    fprintf(stderr, "pixdev dir: the memory directory is damaged (pixdev reset makes a fresh image)\n");
    bad = 1;
  }
  return bad;
}

int pixdev_dir(int argc, char **argv) {
  const char *opt = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--image") == 0 && i + 1 < argc) {
      opt = argv[++i];
    } else {
      fprintf(stderr, "pixdev dir: unexpected argument '%s' (pixdev --help)\n", argv[i]);
      return PIXDEV_USAGE;
    }
  }
  // Only reads, so it takes no run lock: a run starting meanwhile is not
  // refused, and a listing taken during a run may catch a change midway.
  char path[PATH_MAX];
  if (int rc = pixdev_image(opt, path, sizeof path, nullptr, true); rc != 0) return rc;
  plat_toolmode();
  return list();
}
