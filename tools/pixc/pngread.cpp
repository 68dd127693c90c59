// pngread.cpp: PNG files into RGBA, by libpng's simplified reader.
#include "tools/pixc/pngread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>

// Reads the header first and the dots second, so the size limit holds before px is allocated; w
// and h stay untouched when the file cannot be opened or is too big.
bool pngread_rgba(const char *path, int *w, int *h, std::vector<uint8_t> *px, std::string *err) {
  FILE *f = std::fopen(path, "rb");
  if (!f) {
    *err = std::strerror(errno);
    return false;
  }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  bool ok = png_image_begin_read_from_stdio(&img, f) != 0;
  if (ok && (img.width > PNGREAD_MAX || img.height > PNGREAD_MAX)) {
    *err = "the picture is " + std::to_string(img.width) + " x " + std::to_string(img.height) +
           " dots, more than " + std::to_string(PNGREAD_MAX) + " either way";
    png_image_free(&img);
    std::fclose(f);
    return false;
  }
  if (ok) {
    img.format = PNG_FORMAT_RGBA;
    // At the limit, 4096 x 4096 dots of 4 bytes, this is 64 MiB.
    px->assign(PNG_IMAGE_SIZE(img), 0);
    // Stride 0 packs the rows without gaps; no background is needed, as the format keeps alpha.
    ok = png_image_finish_read(&img, nullptr, px->data(), 0, nullptr) != 0;
  }
  if (!ok) *err = std::string("not a PNG picture that can be read (") + img.message + ")";
  png_image_free(&img);
  std::fclose(f);
  *w = int(img.width);
  *h = int(img.height);
  return ok;
}
