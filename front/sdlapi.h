// sdlapi.h: the SDL2 functions the window uses, loaded when a window opens.
//
// pixdev does not link SDL2: a headless run or the terminal view never
// loads it and the few dozen libraries it pulls in. The window calls SDL
// through the table `sdl` (sdl.CreateWindow for SDL_CreateWindow, ...),
// which sdl_load fills from the shared library on first use.
#pragma once

#include <SDL.h>

// clang-format off
#define PIX_SDL_FUNCS(X)                                                                          \
  X(CreateWindow) X(DestroyWindow) X(GetCurrentDisplayMode) X(GetDisplayBounds)                   \
  X(GetDisplayUsableBounds) X(GetError) X(GetKeyName) X(GetWindowBordersSize)                     \
  X(GetWindowDisplayIndex) X(GetWindowPosition) X(GetWindowSize) X(GetWindowSurface) X(Init)      \
  X(LockSurface) X(MapRGB) X(PeepEvents) X(PumpEvents) X(Quit) X(SetError) X(SetHint)             \
  X(SetWindowBordered) X(SetWindowFullscreen) X(SetWindowMinimumSize) X(SetWindowPosition)        \
  X(SetWindowSize) X(SetWindowTitle) X(UnlockSurface) X(UpdateWindowSurface)                      \
  X(UpdateWindowSurfaceRects)
// clang-format on

struct SDL_SysWMinfo;

struct sdlapi {
#define PIX_SDL_MEMBER(f) decltype(&::SDL_##f) f;
  PIX_SDL_FUNCS(PIX_SDL_MEMBER)
#undef PIX_SDL_MEMBER
  // Declared in SDL_syswm.h, which brings the X11 headers in; winwait.cpp
  // alone uses it.
  SDL_bool(SDLCALL *GetWindowWMInfo)(SDL_Window *, SDL_SysWMinfo *);
};

extern sdlapi sdl;

// Loads SDL2 and every function of the table: 0, or -1 with the reason in
// err (the library or a function is missing). Loads once; later calls
// answer as the first did.
int sdl_load(char *err, size_t n);
