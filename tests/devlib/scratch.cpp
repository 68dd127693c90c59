// scratch.cpp: the scratch device image of the in-process tests.
#include "scratch.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "devlib/display.h"
#include "platform/dos.h"

namespace {

// Makes one temporary directory per process, points PIXDEV_IMAGE at an image path in it and
// removes it at exit; later calls return at once.
std::string dir;

void cleanup() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

void scratchimage() {
  if (!dir.empty())
    return;
  std::string tmpl = (std::filesystem::temp_directory_path() / "devlibXXXXXX").string();
  if (!mkdtemp(tmpl.data()))
    std::abort();
  dir = tmpl;
  // The final 1 replaces a value inherited from the environment.
  setenv("PIXDEV_IMAGE", (dir + "/device.img").c_str(), 1);
  std::atexit(cleanup);
}

uint8_t *dispmem() { return farmem(FP_LIN(DISPSEG, 0), DISPSIZE); }
