// reset.cpp: `pixdev reset`: a factory-fresh image in place of the one there.
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "cli/options.h"
#include "device/image.h"
#include "pixdev/imagefile.h"
#include "pixdev/pixdev.h"
#include "pixdev/restore.h"
#include "platform/plat.h"

int pixdev_reset(int argc, char **argv) {
  enum { IMAGE, FORCE };
  static const cliopt table[] = {{"--image", 1, IMAGE}, {"--force", 0, FORCE}};
  const char *opt = nullptr;
  bool force = false;
  cliparse p = cli_begin(argc, argv);
  for (int got; (got = cli_next(&p, table)) != CLI_DONE;) {
    if (got == IMAGE) {
      opt = p.value[0];
    } else if (got == FORCE) {
      force = true;
    } else {
      fprintf(stderr, "pixdev reset: unexpected argument '%s'\n%s", p.word, pixdev_usage);
      return PIXDEV_USAGE;
    }
  }
  char path[PATH_MAX], err[PATH_MAX + 200];
  if (int rc = pixdev_givenpath(opt, path, sizeof path); rc != 0) return rc;
  // A file that is not an image goes only when asked for by --force; what
  // is not a regular file never does.
  int what = img_what(path, err, sizeof err);
  if (what < 0 && (!force || strstr(err, "not a regular file"))) {
    fprintf(stderr, "pixdev reset: %s%s\n", err, force ? "" : " (--force replaces it)");
    return PIXDEV_USAGE;
  }
  // A run that did not end cleanly is named before its image goes; the copy
  // from before it stays, so `pixdev restore` still brings it back.
  if (int fd = open(path, O_RDONLY | O_CLOEXEC); fd >= 0) {
    int bad = img_check(fd, path, err, sizeof err);
    close(fd);
    if (bad == 0) {
      plat_toolmode();
      plat_open(path);
      restore_notice(path, plat_hw());
    }
  }
  if (int rc = img_reset(path, err, sizeof err); rc != 0) {
    fprintf(stderr, "pixdev: %s\n", err);
    return rc == IMG_INUSE ? PIXDEV_INUSE : 1;
  }
  printf("fresh device image: %s\n", path);
  return 0;
}
