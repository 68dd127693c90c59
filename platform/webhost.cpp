// webhost.cpp: the web build's host calls (webhost.h), as imports from the
// module's host object (web/runner.js sets Module.pix*).
#include "platform/webhost.h"

#include "platform/internal.h"

#include <cstring>
#include <emscripten.h>

// clang-format off
EM_JS(int, pixjs_imagein, (uint8_t *mem, void *hw, char *name, int n), {
  if (!Module.pixImageIn || Module.pixImageIn(mem, hw) != 0) return -1;
  stringToUTF8(Module.pixProgram || "pixdev", name, n);
  return 0;
});
EM_JS(int, pixjs_find, (const char *path), {
  return Module.pixFind(UTF8ToString(path)) ? 0 : -1;
});
EM_JS(void, pixjs_exec, (const char *path, char *const *argv), {
  var args = [];
  for (var p = argv; HEAP32[p >> 2] != 0; p += 4) args.push(UTF8ToString(HEAP32[p >> 2]));
  Module.pixExec(UTF8ToString(path), args);
});
// clang-format on

int webhost_imagein(uint8_t *mem, hwpage *hw, char *name, size_t n) {
  return pixjs_imagein(mem, hw, name, int(n));
}

int webhost_find(const char *path) { return pixjs_find(path); }

void webhost_exec(const char *path, char *const argv[]) { pixjs_exec(path, argv); }

void webhost_sleep(uint32_t ms) { emscripten_sleep(ms); }

// The page's stop button: the program stops at its next safe point, as
// SIGTERM stops it on Linux.
extern "C" EMSCRIPTEN_KEEPALIVE void pixweb_stop() { pixplat::stopreq = 1; }
