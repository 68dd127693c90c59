// window.cpp: the device in an SDL2 window.
//
// SDL2 is loaded only when the window opens (sdlapi.h). The panel is drawn
// straight into the window's surface (the X server's shared memory, no
// OpenGL) at the largest whole scale that fits the window, centred on a
// dark border. Only rectangles round the dots that changed are drawn and
// sent to the screen (lcd_changes), each row of dots widened once and
// copied down with stores that go round the cache, so a still picture
// costs nothing and a moving one little. F11 or Alt+Enter puts the window
// in full screen and back. Texts are drawn with the built-in font into
// boxes blended over it: the help in the middle, as large as the
// window allows; the end of a program, the pause and messages in a smaller
// box placed where it hides nothing the program drew (the border, else a
// blank part of the panel). The inspector (F3, inspwin) is a side panel at
// the window's right, drawn only when its picture changed.
//
// The loop looks at the panel once a picture (loop_pace: every other panel
// sample at the device's own pace, 32 times a second), in step with the
// samples: a look that finds one sample more or fewer than it expected
// came close to a sample's arrival, and the next look moves half a sample
// away from it. Between looks it sleeps on the X connection, so that a key
// reaches the device and an exposed window is drawn again as soon as they
// come; every wake-up costs host time, so there are no others. It asks SDL
// for events itself rather than waiting in SDL_WaitEventTimeout: an event
// that arrives during that wait makes SDL send a wake-up message to the
// window over a second X connection, and when the event was the window's
// close, the window can be gone by the time the server reads that message;
// the error then ends the program with status 1 as SDL shuts down.
#include "front/front.h"

#if PIXFRONT_SDL

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "front/inspwin.h"
#include "front/loop.h"
#include "front/lcd.h"
#include "front/sdlapi.h"
#include "front/textbox.h"
#include "front/winwait.h"

namespace {

enum fsmode { FS_OFF, FS_ASKED, FS_BYHAND };

// What loop_title makes the title of, so that it is made only when that changes.
struct titlekey {
  char program[64];
  char note[64];  // the front status's note, as far as the title shows it
  int run, status, paused, fast, recording;
  bool operator==(const titlekey &) const = default;
};

struct window {
  SDL_Window *win;
  fsmode fs;       // full screen: off, asked of the system, or done by hand
  SDL_Rect saved;  // the window's place and size before full screen
  textbox help, status;
  char title[256];
  titlekey titled;                   // what the title was made of
  uint32_t colour[256];              // the surface's value of each luminance
  uint32_t border;                   // and of the border
  uint32_t format;                   // the surface format those values are for
  uint8_t shown[FRONT_W * FRONT_H];  // the panel as last drawn
  int shownw, shownh;                // surface size when last drawn
  int dirty;                         // draw all again even if nothing seems to have changed
  uint32_t drawnsample;              // panel sample number of the picture drawn
  looppace pace;                     // how often the loop looks, how long a picture stays
  double frameus;                    // microseconds a frame of the display takes
  // The inspector panel (F3): as painted last, whether that is not drawn
  // yet, whether the window is laid out for it, and how much the window
  // was widened and moved left for it (to undo on closing, when its size
  // is still the one it was given).
  uint8_t insp[INSPWIN_W * INSPWIN_H];
  int inspnew, inspopen, grownby, grownw, movedby;
  int inspy0, inspy1;         // the band of the panel's rows that changed (inspnew)
  uint32_t ipal[IW_COLOURS];  // the surface's value of each of the panel's colours
};

// The surface's values of the panel's luminances and of the border.
void setcolours(window *w, const SDL_PixelFormat *f) {
  for (int i = 0; i < 256; i++) {
    uint32_t c = lcd_colour(uint8_t(i));
    w->colour[i] = sdl.MapRGB(f, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
  }
  w->border =
      sdl.MapRGB(f, uint8_t(LCD_BORDER >> 16), uint8_t(LCD_BORDER >> 8), uint8_t(LCD_BORDER));
  for (int i = 0; i < IW_COLOURS; i++) {
    uint32_t c = inspwin_colour(uint8_t(i));
    w->ipal[i] = sdl.MapRGB(f, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
  }
  w->format = f->format;
}

uint32_t *pixelrow(SDL_Surface *s, int y) {
  return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(s->pixels) +
                                      size_t(y) * size_t(s->pitch));
}

// Blends box b over the surface where it goes (a channel at a time, as
// src * alpha + dst * (255 - alpha); the surface has 8 bits a channel).
void drawbox(SDL_Surface *s, const textbox *b) {
  if (!b->px || !b->text[0]) return;
  const SDL_PixelFormat *f = s->format;
  const uint32_t rgb = f->Rmask | f->Gmask | f->Bmask;
  for (int y = b->y > 0 ? b->y : 0; y < b->y + b->h * b->scale && y < s->h; y++) {
    uint32_t *row = pixelrow(s, y);
    const uint32_t *o = b->px + size_t((y - b->y) / b->scale) * size_t(b->w);
    for (int x = b->x > 0 ? b->x : 0; x < b->x + b->w * b->scale && x < s->w; x++) {
      uint32_t src = o[(x - b->x) / b->scale], a = src >> 24, p = row[x];
      auto mix = [a](uint32_t from, uint32_t to) { return (from * a + to * (255 - a)) / 255; };
      row[x] = (p & ~rgb) | mix(src >> 16 & 0xFF, (p & f->Rmask) >> f->Rshift) << f->Rshift |
               mix(src >> 8 & 0xFF, (p & f->Gmask) >> f->Gshift) << f->Gshift |
               mix(src & 0xFF, (p & f->Bmask) >> f->Bshift) << f->Bshift;
    }
  }
}

// Copies n pixels with stores that go round the cache. The window's pixels
// are read next by the X server, not by pixdev, and after the sleep between
// two looks they are no longer cached: a plain store would first fetch each
// line, a read of memory that is never used. streamed() ends such a run.
void streampixels(uint32_t *to, const uint32_t *from, int n) {
#ifdef __SSE2__
  int i = 0;
  for (; i < n && (reinterpret_cast<uintptr_t>(to + i) & 15); i++) to[i] = from[i];
  for (; i + 4 <= n; i += 4)
    _mm_stream_si128(reinterpret_cast<__m128i *>(to + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
  for (; i < n; i++) to[i] = from[i];
#else
  memcpy(to, from, size_t(n) * 4);
#endif
}

// Orders the streamed stores before what follows (the server's read).
void streamed() {
#ifdef __SSE2__
  _mm_sfence();
#endif
}

// Draws dots x0 .. x1 - 1 of panel rows y0 .. y1 - 1 at r, each dot a
// scale x scale square.
void drawdots(window *w, SDL_Surface *s, const lcdrect &r, const uint8_t *lum, int y0, int y1,
              int x0, int x1) {
  const int left = r.x + x0 * r.scale, rw = (x1 - x0) * r.scale;
  constexpr int LINE = 8192;
  static uint32_t line[LINE];  // a row of dots widened, for windows up to LINE wide
  for (int y = y0; y < y1; y++) {
    uint32_t *top = pixelrow(s, r.y + y * r.scale) + left;
    uint32_t *wide = rw <= LINE ? line : top;  // a wider one is widened in place
    const uint8_t *l = lum + y * FRONT_W;
    for (int x = x0, k = 0; x < x1; x++) {
      uint32_t c = w->colour[l[x]];
      for (int i = 0; i < r.scale; i++) wide[k++] = c;
    }
    for (int i = wide == top ? 1 : 0; i < r.scale; i++)
      streampixels(pixelrow(s, r.y + y * r.scale + i) + left, wide, rw);
  }
}

// Draws rows y0 .. y1 - 1 of the inspector panel at l, clipped to the surface.
void drawinspector(window *w, SDL_Surface *s, const insplayout &l, int y0, int y1) {
  static uint32_t line[INSPWIN_W * 16];
  const int rw = INSPWIN_W * l.scale, n = l.x + rw > s->w ? s->w - l.x : rw;
  if (n <= 0 || rw > int(sizeof line / 4)) return;
  for (int y = y0; y < y1; y++) {
    const uint8_t *p = w->insp + y * INSPWIN_W;
    for (int x = 0, k = 0; x < INSPWIN_W; x++)
      for (int i = 0; i < l.scale; i++) line[k++] = w->ipal[p[x]];
    for (int i = 0; i < l.scale && l.y + y * l.scale + i < s->h; i++)
      streampixels(pixelrow(s, l.y + y * l.scale + i) + l.x, line, n);
  }
}

bool usable(const SDL_Surface *s) {
  const SDL_PixelFormat *f = s->format;
  return f->BytesPerPixel == 4 && !f->Rloss && !f->Gloss && !f->Bloss;
}

// Draws the window again where something in it changed: the panel rows
// that differ from the last picture; all of it when a text or the window's
// size changed, or while a box is shown. A still picture costs nothing.
void render(window *w, frontloop *c) {
  SDL_Surface *s = sdl.GetWindowSurface(w->win);
  if (!s || !usable(s)) return;
  int ww = s->w, wh = s->h;
  static char help[8192], status[8192];
  help[0] = 0;
  if (c->help) loop_help(c, help, sizeof help);
  loop_status(c, status, sizeof status);
  bool changed = memcmp(c->lum, w->shown, sizeof w->shown) != 0;
  bool whole = w->dirty || ww != w->shownw || wh != w->shownh || s->format->format != w->format ||
               strcmp(help, w->help.text) != 0 || strcmp(status, w->status.text) != 0;
  // A new picture every other sample at least (32 a second, the game's own pace).
  if (!whole && changed && !loop_redraw(w->pace, c->sample - w->drawnsample)) changed = false;
  const bool insp = w->inspopen && w->inspnew;
  if (!whole && !changed && !insp) return;
  whole = whole || help[0] || status[0];  // a box is blended anew over a changed panel
  if (sdl.LockSurface(s) != 0) return;
  if (s->format->format != w->format) setcolours(w, s->format);
  // With the inspector open, the device takes the window's left part.
  const insplayout il = inspwin_layout(ww, wh);
  const lcdrect r = w->inspopen ? il.dev : lcd_fit(ww, wh);
  const int devw = w->inspopen ? il.devw : ww;
  static SDL_Rect rects[LCD_MAXRECTS + 1];  // and the inspector's
  int nrects = 0;
  if (whole) {
    for (int y = 0; y < wh; y++) {
      uint32_t *row = pixelrow(s, y);
      for (int x = 0; x < ww; x++) row[x] = w->border;
    }
    drawdots(w, s, r, c->lum, 0, FRONT_H, 0, FRONT_W);
    if (w->inspopen) drawinspector(w, s, il, 0, INSPWIN_H);
    // A box is laid out again when its text or the window's size changes,
    // never because the program drew: it stays where it was put.
    if (strcmp(status, w->status.text) != 0 || devw != w->status.ww || wh != w->status.wh) {
      snprintf(w->status.text, sizeof w->status.text, "%s", status);
      w->status.ww = devw;
      w->status.wh = wh;
      if (status[0]) {
        textbox_fill(&w->status, status);
        textbox_placestatus(&w->status, c->lum, r, devw, wh);
      }
    }
    if (strcmp(help, w->help.text) != 0 || ww != w->help.ww || wh != w->help.wh) {
      snprintf(w->help.text, sizeof w->help.text, "%s", help);
      w->help.ww = ww;
      w->help.wh = wh;
      if (help[0]) textbox_placehelp(&w->help, help, ww, wh);
    }
    drawbox(s, &w->status);
    drawbox(s, &w->help);
  } else {
    // The rectangles of dots that changed.
    static dotrect changes[LCD_MAXRECTS];
    nrects = changed ? lcd_changes(c->lum, w->shown, changes) : 0;
    for (int i = 0; i < nrects; i++) {
      const dotrect &d = changes[i];
      drawdots(w, s, r, c->lum, d.y0, d.y1, d.x0, d.x1);
      rects[i] = SDL_Rect{r.x + d.x0 * r.scale, r.y + d.y0 * r.scale, (d.x1 - d.x0) * r.scale,
                          (d.y1 - d.y0) * r.scale};
    }
    if (insp) {  // the band of its rows that changed
      drawinspector(w, s, il, w->inspy0, w->inspy1);
      rects[nrects++] = SDL_Rect{il.x, il.y + w->inspy0 * il.scale, INSPWIN_W * il.scale,
                                 (w->inspy1 - w->inspy0) * il.scale};
    }
  }
  streamed();
  sdl.UnlockSurface(s);
  if (whole)
    sdl.UpdateWindowSurface(w->win);
  else
    sdl.UpdateWindowSurfaceRects(w->win, rects, nrects);
  w->dirty = 0;
  w->inspnew = 0;
  w->shownw = ww;
  w->shownh = wh;
  if (whole || changed) {
    w->drawnsample = c->sample;
    memcpy(w->shown, c->lum, sizeof w->shown);
  }
  // The enlarged screenshot is taken at the scale the user sees.
  c->shotscale = r.scale < 2 ? 2 : r.scale;
}

void settitle(window *w, const frontloop *c) {
  titlekey k{};
  strncpy(k.program, c->st.program, sizeof k.program - 1);
  if (c->st.note) strncpy(k.note, c->st.note, sizeof k.note - 1);
  k.run = c->st.run;
  k.status = c->st.status;
  k.paused = c->paused;
  k.fast = c->fast;
  k.recording = c->recording || c->gifing;
  if (w->title[0] && k == w->titled) return;
  w->titled = k;
  char t[256];
  loop_title(c, t, sizeof t);
  if (strcmp(t, w->title) != 0) {
    sdl.SetWindowTitle(w->win, t);
    snprintf(w->title, sizeof w->title, "%s", t);
  }
}

void passconsole(frontview *v) {
  if (!v->console) return;
  char buf[4096];
  size_t n;
  int stream = 1;
  while ((n = v->console(v->ctx, buf, sizeof buf, &stream)) > 0) {
    FILE *f = stream == 2 ? stderr : stdout;
    fwrite(buf, 1, n, f);
    fflush(f);
  }
}

// Microseconds a frame of the window's display takes (60 a second when unknown).
double refreshus(SDL_Window *win) {
  SDL_DisplayMode m;
  int i = sdl.GetWindowDisplayIndex(win);
  if (i >= 0 && sdl.GetCurrentDisplayMode(i, &m) == 0 && m.refresh_rate >= 30 &&
      m.refresh_rate <= 240)
    return 1e6 / m.refresh_rate;
  return 1e6 / 60;
}

uint64_t nowus() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// Full screen on and off. A window manager is asked for it; where none is
// seen (it reports no frame round the window), the window covers the
// display by itself: no border, the display's place and size.
void fullscreen(window *w) {
  w->dirty = 1;
  if (w->fs == FS_ASKED) {
    sdl.SetWindowFullscreen(w->win, 0);
    w->fs = FS_OFF;
    return;
  }
  if (w->fs == FS_BYHAND) {
    sdl.SetWindowBordered(w->win, SDL_TRUE);
    sdl.SetWindowSize(w->win, w->saved.w, w->saved.h);
    sdl.SetWindowPosition(w->win, w->saved.x, w->saved.y);
    w->fs = FS_OFF;
    return;
  }
  sdl.GetWindowPosition(w->win, &w->saved.x, &w->saved.y);
  sdl.GetWindowSize(w->win, &w->saved.w, &w->saved.h);
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_Rect b;
  if ((sdl.GetWindowBordersSize(w->win, &top, &left, &bottom, &right) != 0 ||
       top + left + bottom + right == 0) &&
      sdl.GetDisplayBounds(sdl.GetWindowDisplayIndex(w->win), &b) == 0) {
    sdl.SetWindowBordered(w->win, SDL_FALSE);
    sdl.SetWindowPosition(w->win, b.x, b.y);
    sdl.SetWindowSize(w->win, b.w, b.h);
    w->fs = FS_BYHAND;
    return;
  }
  sdl.SetWindowFullscreen(w->win, SDL_WINDOW_FULLSCREEN_DESKTOP);
  w->fs = FS_ASKED;
}

void onkey(window *w, frontloop *c, const SDL_KeyboardEvent &k) {
  if (k.repeat) return;
  int down = k.type == SDL_KEYDOWN;
  SDL_Keycode sym = k.keysym.sym;
  if (down && (k.keysym.mod & KMOD_CTRL) && (sym == SDLK_c || sym == SDLK_q)) {
    c->quit = 1;
    return;
  }
  if ((k.keysym.mod & KMOD_CTRL) && sym == SDLK_r) {
    if (down) loop_restart(c);
    return;
  }
  // Alt+Enter is the window's, not the validate key's.
  if ((k.keysym.mod & KMOD_ALT) && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)) {
    if (down) fullscreen(w);
    return;
  }
  if (sym == SDLK_F11) {
    if (down) fullscreen(w);
    return;
  }
  const char *name = sdl.GetKeyName(k.keysym.sym);
  if (name && name[0]) loop_key(c, name, down);
}

void closewindow(window *w) {
  textbox_free(&w->help);
  textbox_free(&w->status);
  if (w->win) sdl.DestroyWindow(w->win);
  sdl.Quit();
}

int openwindow(window *w) {
  int scale = 6;
  SDL_Rect b;
  if (sdl.GetDisplayUsableBounds(0, &b) == 0) scale = lcd_maxscale(b.w * 3 / 4, b.h * 3 / 4);
  if (scale > 8) scale = 8;
  // The window's surface in the X server's shared memory rather than a
  // texture: an OpenGL context would load a driver of tens of megabytes
  // (and a software one rasterises on the CPU as well).
  sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  w->win =
      sdl.CreateWindow("pixdev", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, FRONT_W * scale,
                       FRONT_H * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w->win) return -1;
  sdl.SetWindowMinimumSize(w->win, FRONT_W, FRONT_H);
  SDL_Surface *s = sdl.GetWindowSurface(w->win);
  if (!s) return -1;
  if (!usable(s)) {
    sdl.SetError("the window's surface is not of 8-bit channels in 32-bit pixels");
    return -1;
  }
  setcolours(w, s->format);
  w->dirty = 1;
  return 0;
}

// Handles every event SDL has; 1 when one was a key, the window's or the
// end (the pointer's and the keyboard's repeats are not looked at).
int takeevents(window *w, frontloop *c) {
  sdl.PumpEvents();
  SDL_Event e;
  int any = 0;
  while (sdl.PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    switch (e.type) {
      case SDL_QUIT:
        c->quit = 1;
        any = 1;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        onkey(w, c, e.key);
        if (!e.key.repeat) any = 1;  // the keyboard's repeats change nothing
        break;
      case SDL_WINDOWEVENT:
        w->dirty = 1;
        any = 1;
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) loop_releaseall(c);
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) c->quit = 1;
        break;
      default:
        break;
    }
  }
  return any;
}

// The inspector opened or closed: the window widened by the panel's width
// so that the device keeps its size (where the display has room, out of
// full screen), moved left as far as it must to stay on the display, and
// on closing narrowed and moved back unless its size has been changed
// since.
void layinspector(window *w, int open) {
  int ww, wh, x, y;
  sdl.GetWindowSize(w->win, &ww, &wh);
  sdl.GetWindowPosition(w->win, &x, &y);
  if (open && w->fs == FS_OFF) {
    SDL_Rect b;
    if (sdl.GetDisplayUsableBounds(sdl.GetWindowDisplayIndex(w->win), &b) != 0) b = {x, y, ww, wh};
    w->grownby = inspwin_grow(ww, wh, b.w);
    w->grownw = ww + w->grownby;
    w->movedby = x + w->grownw > b.x + b.w ? x + w->grownw - (b.x + b.w) : 0;
    if (w->movedby > x - b.x) w->movedby = x - b.x > 0 ? x - b.x : 0;
    if (w->grownby) sdl.SetWindowSize(w->win, w->grownw, wh);
    if (w->grownby && w->movedby) sdl.SetWindowPosition(w->win, x - w->movedby, y);
  } else if (!open) {
    if (w->grownby && w->fs == FS_OFF && ww == w->grownw) {
      sdl.SetWindowSize(w->win, ww - w->grownby, wh);
      if (w->movedby) sdl.SetWindowPosition(w->win, x + w->movedby, y);
    }
    w->grownby = w->movedby = 0;
  }
  w->inspopen = open;
  w->inspnew = 1;
  w->inspy0 = 0;
  w->inspy1 = INSPWIN_H;
  w->dirty = 1;
}

// The inspector painted afresh from the state read this frame; drawn when
// it differs from what is on the screen.
void paintinspector(window *w, frontloop *c) {
  if (c->inspect != w->inspopen) layinspector(w, c->inspect);
  if (!c->inspect) return;
  static uint8_t next[INSPWIN_W * INSPWIN_H];
  inspwin_paint(&c->insp, next);
  auto row = [&](int y) {
    return memcmp(next + y * INSPWIN_W, w->insp + y * INSPWIN_W, INSPWIN_W);
  };
  int y0 = 0, y1 = INSPWIN_H;
  while (y0 < y1 && row(y0) == 0) y0++;
  while (y1 > y0 && row(y1 - 1) == 0) y1--;
  if (y0 == y1) return;
  memcpy(w->insp, next, sizeof next);
  // Joined with a band not drawn yet.
  w->inspy0 = w->inspnew && w->inspy0 < y0 ? w->inspy0 : y0;
  w->inspy1 = w->inspnew && w->inspy1 > y1 ? w->inspy1 : y1;
  w->inspnew = 1;
}

// A look at the panel and the device: what they show, drawn where it changed.
void look(window *w, frontloop *c) {
  loop_frame(c);
  passconsole(c->view);
  w->pace = loop_pace(c->view->panelhz * loop_speed(c), w->frameus, c->recording || c->gifing);
  settitle(w, c);
  paintinspector(w, c);
  render(w, c);
}

}  // namespace

int front_window(frontview *view) {
  const char *x = getenv("DISPLAY"), *wl = getenv("WAYLAND_DISPLAY");
  if ((!x || !x[0]) && (!wl || !wl[0])) return FRONT_NODISPLAY;
  char err[256];
  if (sdl_load(err, sizeof err) != 0) {
    fprintf(stderr, "pixdev: no window: cannot load SDL2: %s\n", err);
    return FRONT_NODISPLAY;
  }
  if (sdl.Init(SDL_INIT_VIDEO) != 0) return FRONT_NODISPLAY;
  static window w;
  memset(&w, 0, sizeof w);
  if (openwindow(&w) != 0) {
    fprintf(stderr, "pixdev: cannot open the window: %s\n", sdl.GetError());
    closewindow(&w);
    return FRONT_NODISPLAY;
  }
  static frontloop c;
  loop_init(&c, view);
  w.frameus = refreshus(w.win);
  int fd = winwait_fd(w.win);
  uint64_t next = nowus();   // the next look at the panel
  uint32_t seen = c.sample;  // the sample the last look found
  while (!c.quit) {
    uint64_t now = nowus();
    if (now >= next) {
      look(&w, &c);
      next += uint64_t(w.pace.lookus);
      uint32_t got = c.sample - seen;
      seen = c.sample;
      if (w.pace.locked && !c.paused && c.st.run == FRONT_RUNNING &&
          (got + 1 == uint32_t(w.pace.lookstep) || got == uint32_t(w.pace.lookstep) + 1))
        next += uint64_t(w.pace.sampleus / 2);
      if (next <= now) next = now + uint64_t(w.pace.lookus);
    }
    // After the look's calls into SDL, which may have read events off the
    // connection: none is left waiting in a queue while the loop sleeps.
    if (takeevents(&w, &c)) {
      // What a key or the window's change did, drawn from the panel as it is now.
      if (c.quit) break;
      look(&w, &c);
      continue;
    }
    now = nowus();
    if (now >= next) continue;
    uint64_t wait = next - now;
    // Without the connection's descriptor, SDL is asked again a frame later.
    if (fd < 0 && wait > uint64_t(w.frameus)) wait = uint64_t(w.frameus);
    fd = winwait(fd, wait);
  }
  loop_done(&c);
  passconsole(view);
  closewindow(&w);
  return FRONT_QUIT;
}

#else  // built without SDL2

int front_window(frontview *) { return FRONT_NODISPLAY; }

#endif
