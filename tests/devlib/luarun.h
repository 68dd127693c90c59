// luarun.h: runs a Lua script on the simulated device and keeps what it left.
//
// The script is compiled with pixc, run with `pixdev run --headless` on a
// fresh image, and the run's output, status and the image's memory and
// hardware page are handed back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct hwpage;

struct luarun {
  int status = -1;
  std::string out, err;
  std::vector<uint8_t> image;  // the whole image file after the run

  // What the script printed: standard output after the runtime's start-up.
  std::string printed() const;
  const uint8_t *mem() const { return image.data(); }
  const hwpage *hw() const;
  // Dot (x, y) of back plane k in the row layout.
  int backdot(int plane, int x, int y) const;
  // Bytes of back plane k (1024) and of display page p.
  const uint8_t *backplane(int k) const { return mem() + 0x1A600 + 0x800 * k; }
  const uint8_t *page(int p) const { return mem() + 0x1A200 + 0x400 * p; }
};

// keys: a key script (lines `MS down KEY` / `MS up KEY`); opts: further
// options of pixdev run.
luarun runlua(const std::string &source, const std::string &keys = "",
              const std::vector<std::string> &opts = {});
