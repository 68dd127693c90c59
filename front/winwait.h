// winwait.h: the window's loop sleeps until its next event or its next
// look at the panel, whichever comes first, rather than waking to poll.
#pragma once

#include <cstdint>

#include <SDL.h>

// The descriptor the window's events arrive on (the X server connection),
// or -1 where SDL's video system is another one: the loop then wakes to
// ask SDL for events. SDL must be loaded (sdl_load).
int winwait_fd(SDL_Window *win);

// Sleeps until fd has bytes to read, a signal comes or us microseconds
// pass; just the time when fd is -1. Returns fd, or -1 once the connection
// reports an error or its end (SDL learns of that at its next look).
int winwait(int fd, uint64_t us);
