// watch_save.cpp: the wall time from a save of a script to its first frame
// under `pixdev run --watch` in the terminal view, in a tmux pane of its
// own. Each save writes a version that fills the screen with colour 4 or
// 0 in turn; its first frame is there when the image shows a new program
// started and screen plane 0 filled so. Target: under 0.5 s.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "device/image.h"

namespace {

using clk = std::chrono::steady_clock;

std::string dir;

int sh(const std::string &cmd) { return system(cmd.c_str()); }

std::string tmux(const std::string &args) { return "tmux -S " + dir + "/tmux.sock " + args; }

void save(const std::string &file, int colour) {
  std::string tmp = file + ".new";
  FILE *f = fopen(tmp.c_str(), "w");
  fprintf(f, "g.refresh()\ng.fill(%d)\ng.refresh()\nwhile true do g.wait(5) end\n", colour);
  fclose(f);
  rename(tmp.c_str(), file.c_str());
}

bool filled(const uint8_t *mem, uint8_t b) {
  for (uint32_t i = 0; i < 1024; i++)
    if (mem[LIN_SCREEN + i] != b) return false;
  return true;
}

}  // namespace

int main() {
  if (sh("command -v tmux >/dev/null") != 0) {
    puts("watch_save: skipped, tmux is not installed");
    return 0;
  }
  char tmpl[] = "/tmp/pixwatch-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  dir = tmpl;
  std::string img = dir + "/device.img", script = dir + "/bench.lua";
  sh(std::string(PIX_BIN) + "/pixdev reset --image " + img + " >/dev/null");
  save(script, 4);
  sh(tmux("new-session -d -x 140 -y 45 \"env HOME=" + dir + " XDG_CONFIG_HOME=" + dir + "/cfg " +
          PIX_BIN + "/pixdev run --watch --image " + img + " " + script + " 2>" + dir + "/err\""));
  int fd = open(img.c_str(), O_RDONLY);
  void *map = fd >= 0 ? mmap(nullptr, IMG_SIZE, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (map == MAP_FAILED) {
    puts("watch_save: cannot map the image");
    return 1;
  }
  const uint8_t *mem = static_cast<const uint8_t *>(map);
  const hwpage *hw = reinterpret_cast<const hwpage *>(mem + IMG_MEMSIZE);
  auto wait = [&](uint32_t starts, uint8_t b, double limit) {
    auto t0 = clk::now();
    while (std::chrono::duration<double>(clk::now() - t0).count() < limit) {
      if (hw->starts > starts && filled(mem, b))
        return std::chrono::duration<double>(clk::now() - t0).count();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return -1.0;
  };
  if (wait(0, 0xFF, 10) < 0) {
    puts("watch_save: the first run never drew its frame");
  } else {
    std::vector<double> t;
    for (int i = 1; i <= 20; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      uint32_t starts = hw->starts;
      int colour = i % 2 ? 0 : 4;
      save(script, colour);
      double s = wait(starts, colour ? 0xFF : 0x00, 5);
      if (s < 0) {
        printf("watch_save: save %d never reached its first frame\n", i);
        break;
      }
      t.push_back(s);
    }
    if (!t.empty()) {
      std::sort(t.begin(), t.end());
      printf(
          "watch_save: save to first frame over %zu saves: median %.0f ms, worst %.0f ms (target < 500 ms)\n",
          t.size(), 1000 * t[t.size() / 2], 1000 * t.back());
    }
  }
  sh(tmux("kill-server 2>/dev/null"));
  munmap(map, IMG_SIZE);
  close(fd);
  sh("rm -rf " + dir);
  return 0;
}
