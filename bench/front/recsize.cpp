// recsize: the size of a recording as the recorder writes it today, from a
// recording the front ends made (bench/front/recordgame.sh makes one of 30 s
// of the game).
//
//   recsize SOURCE.apng OUTDIR [EARLIER.gif]
//
// SOURCE's frames (every change of the panel, each with its length in panel
// samples) are fed to the recorder again at the samples they came at, as an
// APNG and as a GIF: OUTDIR/rec.apng and OUTDIR/rec.gif. Printed: the size
// and frame count of each, whether the APNG's frames (as a viewer composes
// them) and lengths are the source's, and a digest of each file's composed
// frames and delays, so that the files of two versions of the recorder can
// be told to show the same. With EARLIER.gif (the GIF the front end wrote
// beside SOURCE, started at the same panel sample), whether rec.gif shows
// exactly its frames.
#include <zlib.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "front/recorder.h"
#include "tests/front/recread.h"

namespace {

constexpr double PANEL_HZ = 64;  // panel samples a second, as pixdev's panel has them

long filesize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

uint32_t digest(uint32_t crc, uint32_t delay, const std::vector<uint8_t> &px) {
  uint8_t d[4] = {uint8_t(delay), uint8_t(delay >> 8), uint8_t(delay >> 16), uint8_t(delay >> 24)};
  crc = uint32_t(crc32(crc, d, 4));
  return uint32_t(crc32(crc, px.data(), uInt(px.size())));
}

// Panel samples of an APNG frame's delay.
uint32_t samples(const frame &f) {
  return uint32_t(double(f.num) * PANEL_HZ / (f.den ? f.den : 100) + 0.5);
}

// The panel's luminance from a canvas of w columns at scale s.
std::vector<uint8_t> panelof(const std::vector<uint8_t> &canvas, uint32_t w, int s) {
  std::vector<uint8_t> lum(FRONT_W * FRONT_H);
  for (int y = 0; y < FRONT_H; y++)
    for (int x = 0; x < FRONT_W; x++)
      lum[size_t(y) * FRONT_W + size_t(x)] = canvas[size_t(y * s) * w + size_t(x * s)];
  return lum;
}

// Records src's frames again as kind into path. 0, or -1 after a message.
int record(const apng &src, reckind kind, int scale, const std::string &path) {
  recorder r;
  char err[600];
  if (rec_start(&r, kind, path.c_str(), scale, PANEL_HZ, err, sizeof err) != 0) {
    fprintf(stderr, "recsize: %s\n", err);
    return -1;
  }
  uint32_t at = 0;
  for (const frame &f : src.frames) {
    if (rec_frame(&r, panelof(f.idx, src.w, scale).data(), at, err, sizeof err) != 0) {
      rec_abort(&r);
      fprintf(stderr, "recsize: %s\n", err);
      return -1;
    }
    at += samples(f);
  }
  if (rec_stop(&r, at, err, sizeof err) != 0) {
    fprintf(stderr, "recsize: %s\n", err);
    return -1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: recsize SOURCE.apng OUTDIR [EARLIER.gif]\n");
    return 2;
  }
  const std::string source = argv[1], out = argv[2];
  apng src = readapng(source);
  if (!src.error.empty() || src.frames.empty()) {
    fprintf(stderr, "recsize: %s: %s\n", argv[1],
            src.error.empty() ? "no frames" : src.error.c_str());
    return 1;
  }
  const int scale = int(src.w) / FRONT_W;
  uint32_t total = 0;
  for (const frame &f : src.frames) total += samples(f);
  printf("source   %s: %zu frames, %ld bytes, %.1f s, %d host pixels a dot\n", argv[1],
         src.frames.size(), filesize(source), total / PANEL_HZ, scale);
  const std::string apngpath = out + "/rec.apng", gifpath = out + "/rec.gif";
  remove(apngpath.c_str());
  remove(gifpath.c_str());
  if (record(src, REC_APNG, scale, apngpath) != 0 ||
      record(src, REC_GIF, scale > 4 ? 4 : scale, gifpath) != 0)
    return 1;

  apng again = readapng(apngpath);
  bool same = again.error.empty() && again.frames.size() == src.frames.size();
  uint32_t crc = 0;
  for (size_t i = 0; i < again.frames.size(); i++) {
    same = same && again.frames[i].idx == src.frames[i].idx &&
           samples(again.frames[i]) == samples(src.frames[i]);
    crc = digest(crc, samples(again.frames[i]), again.frames[i].idx);
  }
  printf("apng     %s: %zu frames, %ld bytes, digest %08x; the source's frames: %s\n",
         apngpath.c_str(), again.frames.size(), filesize(apngpath), crc, same ? "yes" : "NO");

  int w, h;
  bool loops;
  std::vector<uint32_t> palette;
  std::vector<gifpicture> gif;
  if (!readgif(gifpath, &w, &h, &palette, &gif, &loops)) {
    fprintf(stderr, "recsize: %s does not read back\n", gifpath.c_str());
    return 1;
  }
  crc = 0;
  for (const gifpicture &g : gif) crc = digest(crc, uint32_t(g.delay), g.px);
  printf("gif      %s: %zu frames, %ld bytes, digest %08x\n", gifpath.c_str(), gif.size(),
         filesize(gifpath), crc);
  if (argc == 4) {
    std::vector<uint32_t> p2;
    std::vector<gifpicture> earlier;
    if (!readgif(argv[3], &w, &h, &p2, &earlier, &loops)) {
      fprintf(stderr, "recsize: %s does not read back\n", argv[3]);
      return 1;
    }
    bool alike = earlier.size() == gif.size();
    for (size_t i = 0; alike && i < gif.size(); i++)
      alike = earlier[i].delay == gif[i].delay && earlier[i].px == gif[i].px;
    printf("earlier  %s: %zu frames, %ld bytes; the same frames as rec.gif: %s\n", argv[3],
           earlier.size(), filesize(argv[3]), alike ? "yes" : "NO");
    if (!alike) return 1;
  }
  return same ? 0 : 1;
}
