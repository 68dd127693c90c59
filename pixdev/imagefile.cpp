// imagefile.cpp: the device image a command works on: its path (--image,
// PIXDEV_IMAGE or the default), the folder it must be in, and its opening.
#include "pixdev/imagefile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/options.h"
#include "device/image.h"
#include "pixdev/pixdev.h"
#include "platform/plat.h"

// Turns an image path from the option, the environment or the default into an absolute one, then
// opens the file to check it before the platform image is set up from the same path. Each step
// returns 0 or a nonzero status that the next passes on at once; the message is already on stderr
// by then. The argument parser stands apart and yields the option text that the path steps take.
int pixdev_givenpath(const char *opt, char *given, size_t n) {
  const char *env = getenv("PIXDEV_IMAGE");
  if ((opt && strcmp(opt, "-") == 0) || (!opt && env && strcmp(env, "-") == 0)) {
    fprintf(stderr, "pixdev: the device image is a file, not standard input or output: '-' (%s)\n",
            opt ? "--image" : "PIXDEV_IMAGE");
    return PIXDEV_USAGE;
  }
  if (opt) {
    snprintf(given, n, "%s", opt);
  } else if (img_defaultpath(given, n) != 0) {
    fprintf(stderr, "pixdev: no path for the device image (use --image)\n");
    return PIXDEV_USAGE;
  }
  // An unset or empty PIXDEV_IMAGE leaves the default path, whose folder is not checked here.
  if (!opt && !(env && *env)) return 0;
  char dir[PATH_MAX];
  snprintf(dir, sizeof dir, "%s", given);
  char *slash = strrchr(dir, '/');
  if (!slash) return 0;
  // For "/dev.img" the slash is kept, so that the folder is "/" and not an empty string;
  // "/a/dev.img" gives "/a".
  if (slash == dir)
    slash[1] = 0;
  else
    *slash = 0;
  struct stat st;
  if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "pixdev: %s: no such folder for the device image %s (%s); nothing was made\n",
            dir, given, opt ? "--image" : "PIXDEV_IMAGE");
    return PIXDEV_USAGE;
  }
  return 0;
}

int pixdev_imagepath(const char *opt, char *path, size_t n) {
  char given[PATH_MAX];
  if (int rc = pixdev_givenpath(opt, given, sizeof given); rc != 0) return rc;
  char cwd[PATH_MAX];
  if (given[0] != '/' && !getcwd(cwd, sizeof cwd)) {
    fprintf(stderr, "pixdev: the current folder cannot be named: %s\n", strerror(errno));
    return PIXDEV_USAGE;
  }
  int w = given[0] == '/' ? snprintf(path, n, "%s", given) : snprintf(path, n, "%s/%s", cwd, given);
  // snprintf returns the length it wanted without the final null, so w equal to n already means a
  // cut path: 10 characters do not fit in 10 bytes.
  if (w < 0 || size_t(w) >= n) {
    fprintf(stderr, "pixdev: the device image's path is too long\n");
    return PIXDEV_USAGE;
  }
  return 0;
}

int pixdev_imagearg(int argc, char **argv, const char *cmd, const char **opt) {
  static const cliopt table[] = {{"--image", 1, 0}};
  *opt = nullptr;
  cliparse p = cli_begin(argc, argv);
  for (int got; (got = cli_next(&p, table)) != CLI_DONE;) {
    // The table has one row, so 0 stands for --image and anything else is refused; when it is
    // given twice, the last one counts.
    if (got != 0) {
      fprintf(stderr, "pixdev %s: unexpected argument '%s' (pixdev --help)\n", cmd, p.word);
      return PIXDEV_USAGE;
    }
    *opt = p.value[0];
  }
  return 0;
}

int pixdev_image(const char *opt, char *path, size_t n, int *runlock, bool readonly) {
  if (int rc = pixdev_imagepath(opt, path, n); rc != 0) return rc;
  char err[PATH_MAX + 200];
  int fd = runlock ? img_lockrun(path, err, sizeof err) : img_open(path, err, sizeof err);
  // An image that only may be read (its mode, a read-only file system) is
  // read through a private copy of its pages.
  if (fd == -1 && readonly && (errno == EACCES || errno == EROFS || errno == EPERM) &&
      (fd = img_openread(path, err, sizeof err)) >= 0) {
    close(fd);
    plat_openprivate(path);
    return 0;
  }
  if (fd < 0) {
    fprintf(stderr, "pixdev: %s\n", err);
    return fd == IMG_INUSE ? PIXDEV_INUSE : PIXDEV_USAGE;
  }
  // With runlock the descriptor passes to the caller open; otherwise it has served its purpose, as
  // plat_open works from the path.
  if (runlock)
    *runlock = fd;
  else
    close(fd);
  plat_open(path);
  return 0;
}
