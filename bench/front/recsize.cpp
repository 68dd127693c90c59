// recsize: the size of a recording as the recorder writes it today, from a
// recording the front ends made (bench/front/recordgame.sh makes one of 30 s
// of the game).
//
//   recsize SOURCE.apng OUTDIR [EARLIER.gif]
//   recsize
//
// Without arguments (as ./pix bench runs it) it makes the recording itself
// with recordgame.sh in a scratch folder, then measures it; without tmux
// it says so and measures nothing.
// SOURCE's frames (every change of the panel, each with its length in panel
// samples) are fed to the recorder again at the samples they came at, as an
// APNG and as a GIF: OUTDIR/rec.apng and OUTDIR/rec.gif. Printed: the size
// and frame count of each, whether the APNG's frames (as a viewer composes
// them) and lengths are the source's, and a digest of each file's composed
// frames and delays, so that the files of two versions of the recorder can
// be told to show the same. With EARLIER.gif (the GIF the front end wrote
// beside SOURCE, started at the same panel sample), whether rec.gif shows
// exactly its frames, for as long (the last one aside, whose end is when
// its recording was stopped).
#include <zlib.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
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

// Runs argv; its exit status, or -1 when it cannot start.
int run(std::vector<std::string> argv) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char *> p;
    for (std::string &a : argv) p.push_back(a.data());
    p.push_back(nullptr);
    execvp(p[0], p.data());
    _exit(127);
  }
  int st = 0;
  if (pid < 0 || waitpid(pid, &st, 0) < 0) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The file in dir whose name ends with tail, "" when none.
std::string findfile(const std::string &dir, const std::string &tail) {
  std::string found;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0)
        found = dir + "/" + n;
    }
    closedir(d);
  }
  return found;
}

// Records SOURCE's frames again into OUT and prints what came of them; with
// EARLIER, compares rec.gif with it. 0, or 1 when a check fails.
int measure(const char *sourcearg, const char *outarg, const char *earlierarg) {
  const std::string source = sourcearg, out = outarg;
  apng src = readapng(source);
  if (!src.error.empty() || src.frames.empty()) {
    fprintf(stderr, "recsize: %s: %s\n", sourcearg,
            src.error.empty() ? "no frames" : src.error.c_str());
    return 1;
  }
  const int scale = int(src.w) / FRONT_W;
  uint32_t total = 0;
  for (const frame &f : src.frames) total += samples(f);
  printf("source   %s: %zu frames, %ld bytes, %.1f s, %d host pixels a dot\n", sourcearg,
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
  if (earlierarg) {
    std::vector<uint32_t> p2;
    std::vector<gifpicture> earlier;
    if (!readgif(earlierarg, &w, &h, &p2, &earlier, &loops)) {
      fprintf(stderr, "recsize: %s does not read back\n", earlierarg);
      return 1;
    }
    // The last frame lasts until its recording was stopped, which for two
    // recordings stopped by two keys may be a frame apart.
    bool alike = earlier.size() == gif.size();
    for (size_t i = 0; alike && i < gif.size(); i++)
      alike =
          (i + 1 == gif.size() || earlier[i].delay == gif[i].delay) && earlier[i].px == gif[i].px;
    printf("earlier  %s: %zu frames, %ld bytes; the same frames as rec.gif: %s\n", earlierarg,
           earlier.size(), filesize(earlierarg), alike ? "yes" : "NO");
    if (!alike) return 1;
  }
  return same ? 0 : 1;
}

// A 30 s recording of the game made here, measured, and its folder removed.
int measuregame() {
  if (run({"sh", "-c", "command -v tmux >/dev/null"}) != 0) {
    printf("recording sizes: not measured, no tmux\n");
    return 0;
  }
  const char *t = getenv("TMPDIR");
  std::string dir = std::string(t && *t ? t : "/tmp") + "/recsize-XXXXXX";
  if (!mkdtemp(dir.data())) {
    perror("recsize: a scratch folder");
    return 1;
  }
  int rc = run({"sh", PIX_SRC "/bench/front/recordgame.sh", PIX_BIN "/pixdev", dir});
  std::string apngfile = findfile(dir + "/pics", "-rec.apng"),
              giffile = findfile(dir + "/pics", "-rec.gif");
  if (rc != 0 || apngfile.empty() || giffile.empty()) {
    fprintf(stderr, "recsize: the game recording was not made (%s)\n", dir.c_str());
    return 1;
  }
  // The live GIF began and ended on keys of their own, perhaps a frame
  // from the APNG's: its size is shown, its frames not held against rec.gif.
  rc = measure(apngfile.c_str(), dir.c_str(), nullptr);
  printf("live gif %s: %ld bytes\n", giffile.c_str(), filesize(giffile));
  run({"rm", "-rf", dir});
  return rc;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 1) return measuregame();
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: recsize [SOURCE.apng OUTDIR [EARLIER.gif]]\n");
    return 2;
  }
  return measure(argv[1], argv[2], argc == 4 ? argv[3] : nullptr);
}
