// relaunch: starts the launcher under another argument 0, for the test of
// the drive letter. Run by pixdev as its device program; execs
// $RELAUNCH_PATH with argument 0 $RELAUNCH_ARGV0 and the environment intact.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main() {
  const char *path = getenv("RELAUNCH_PATH");
  const char *argv0 = getenv("RELAUNCH_ARGV0");
  if (path == nullptr || argv0 == nullptr) {
    fputs("relaunch: RELAUNCH_PATH and RELAUNCH_ARGV0 are needed\n", stderr);
    return 3;
  }
  char *argv[] = {const_cast<char *>(argv0), nullptr};
  execv(path, argv);
  perror(path);
  return 127;
}
