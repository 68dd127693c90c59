// sdlapi.cpp: loading SDL2 and the window's functions from it at run time.
#include "front/sdlapi.h"

#include <dlfcn.h>

#include <cstdio>

sdlapi sdl;

namespace {

constexpr const char *SDL_LIBRARY = "libSDL2-2.0.so.0";  // SDL2's run-time name on Linux

int loaded = 0;  // 0 not tried, 1 loaded, -1 failed
char why[256];

// Looks name up in lib into *slot; 0, or -1 with the reason in why.
template <class F>
int bind(void *lib, const char *name, F *slot) {
  void *f = dlsym(lib, name);
  if (!f) {
    snprintf(why, sizeof why, "%s has no %s", SDL_LIBRARY, name);
    return -1;
  }
  *slot = reinterpret_cast<F>(f);
  return 0;
}

int loadall() {
  void *lib = dlopen(SDL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char *e = dlerror();
    snprintf(why, sizeof why, "%s", e ? e : SDL_LIBRARY);
    return -1;
  }
#define PIX_SDL_BIND(f) \
  if (bind(lib, "SDL_" #f, &sdl.f) != 0) return -1;
  PIX_SDL_FUNCS(PIX_SDL_BIND)
  PIX_SDL_BIND(GetWindowWMInfo)
#undef PIX_SDL_BIND
  return 0;
}

}  // namespace

int sdl_load(char *err, size_t n) {
  if (loaded == 0) loaded = loadall() == 0 ? 1 : -1;
  if (loaded < 0 && n > 0) snprintf(err, n, "%s", why);
  return loaded > 0 ? 0 : -1;
}
