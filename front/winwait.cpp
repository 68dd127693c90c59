// winwait.cpp: sleeping until the window's next event or a deadline.
#include "front/winwait.h"

#include <poll.h>

#include <ctime>
#include <type_traits>

#include <SDL_syswm.h>

#include "front/sdlapi.h"

// Sleeps in ppoll on the X connection's descriptor, or for plain time when there is none; the loop
// passes each result back as the next fd.
static_assert(std::is_same_v<decltype(sdlapi::GetWindowWMInfo), decltype(&::SDL_GetWindowWMInfo)>,
              "the table's GetWindowWMInfo has SDL's type");

int winwait_fd(SDL_Window *win) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl.GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
  return ConnectionNumber(info.info.x11.display);
}

int winwait(int fd, uint64_t us) {
  timespec ts = {time_t(us / 1000000u), long(us % 1000000u) * 1000};
  if (fd < 0) {
    nanosleep(&ts, nullptr);
    return -1;
  }
  pollfd p = {fd, POLLIN, 0};
  // A timeout or a signal gives fd back unchanged, and readable bytes stay unread for SDL.
  if (ppoll(&p, 1, &ts, nullptr) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return -1;
  return fd;
}
