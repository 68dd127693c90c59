// window.cpp: the device in an SDL2 window.
//
// SDL2 is loaded only when the window opens (sdlapi.h). The panel is drawn
// straight into the window's surface (the X server's shared memory, no
// OpenGL) at the largest whole scale that fits the window, centred on a
// dark border: each changed row of dots is widened once and copied down,
// and only the parts of rows that changed go to the screen, so a still
// picture costs nothing and a moving one little. Texts (help, end of
// program, messages) are drawn with the built-in font into an overlay that
// is blended over the panel. The loop looks at the panel at the display's
// refresh rate (60 Hz when unknown), draws at most every other panel sample
// while it keeps changing, and sleeps between frames. It polls for
// events rather than waiting in SDL_WaitEventTimeout: an event that arrives
// during that wait makes SDL send a wake-up message to the window over a
// second X connection, and when the event was the window's close, the
// window can be gone by the time the server reads that message; the error
// then ends the program with status 1 as SDL shuts down. A key waits at
// most one frame this way.
#include "front/front.h"

#if PIXFRONT_SDL

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "front/glyph.h"
#include "front/lcd.h"
#include "front/loop.h"
#include "front/sdlapi.h"

namespace {

struct window {
  SDL_Window *win;
  uint32_t *over;          // the overlay, ARGB, overw x overh (alpha 0: the panel shows)
  int overw, overh;        // size of the overlay in its own pixels
  int overscale;           // window pixels an overlay pixel, across and down
  char overtext[8192];     // what the overlay shows now
  char title[256];
  uint32_t colour[256];    // the surface's value of each luminance
  uint32_t border;         // and of the border
  uint32_t format;         // the surface format those values are for
  uint8_t shown[FRONT_W * FRONT_H];  // the panel as last drawn
  int shownw, shownh;      // surface size when last drawn
  int dirty;               // draw all again even if nothing seems to have changed
  uint32_t drawnsample;    // panel sample number of the picture drawn
  uint64_t drawnat;        // and when it was drawn (core_now)
};

// Measures text: the widest line and the number of lines.
void measure(const char *s, int *cols, int *rows) {
  int c = 0, w = 0, r = 0;
  for (; *s; s++) {
    if (*s == '\n') {
      r++;
      c = 0;
    } else if (++c > w) {
      w = c;
    }
  }
  if (c) r++;
  *cols = w;
  *rows = r;
}

void glyph(uint32_t *px, int pitch, int w, int h, int x, int y, char ch, uint32_t ink) {
  const uint8_t *g = font_glyph(ch);
  for (int gy = 0; gy < FONT_H; gy++)
    for (int gx = 0; gx < FONT_W; gx++)
      if (g[gy] & (0x10 >> gx)) {
        int X = x + gx, Y = y + gy;
        if (X >= 0 && Y >= 0 && X < w && Y < h) px[Y * pitch + X] = ink;
      }
}

// Rebuilds the overlay for text in a window of ww x wh pixels: a
// translucent box in the middle with the text, at the largest whole scale at
// which it fits. 0, or -1 when there is no memory for it.
int buildoverlay(window *w, const char *text, int ww, int wh) {
  int cols, rows;
  measure(text, &cols, &rows);
  const int pad = 3;
  int needw = cols * CELL_W + 2 * pad, needh = rows * CELL_H + 2 * pad;
  int s = ww / (needw ? needw : 1);
  if (wh / (needh ? needh : 1) < s) s = wh / needh;
  if (s < 1) s = 1;
  if (s > 4) s = 4;
  int ow = ww / s, oh = wh / s;
  if (ow < 1) ow = 1;
  if (oh < 1) oh = 1;
  if (!w->over || ow != w->overw || oh != w->overh) {
    free(w->over);
    w->over = static_cast<uint32_t *>(malloc(size_t(ow) * size_t(oh) * 4));
    if (!w->over) return -1;
    w->overw = ow;
    w->overh = oh;
  }
  w->overscale = s;
  uint32_t *px = w->over;
  memset(px, 0, size_t(ow) * size_t(oh) * 4);
  int bx = (ow - needw) / 2, by = (oh - needh) / 2;
  if (bx < 0) bx = 0;
  if (by < 0) by = 0;
  for (int y = by; y < by + needh && y < oh; y++)
    for (int x = bx; x < bx + needw && x < ow; x++) px[y * ow + x] = 0xD8101410u;
  int x = bx + pad, y = by + pad;
  for (const char *p = text; *p; p++) {
    if (*p == '\n') {
      x = bx + pad;
      y += CELL_H;
      continue;
    }
    glyph(px, ow, ow, oh, x, y, *p, 0xFFE4ECC8u);
    x += CELL_W;
  }
  return 0;
}

// The surface's values of the panel's luminances and of the border.
void setcolours(window *w, const SDL_PixelFormat *f) {
  for (int i = 0; i < 256; i++) {
    uint32_t c = lcd_colour(uint8_t(i));
    w->colour[i] = sdl.MapRGB(f, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
  }
  w->border = sdl.MapRGB(f, uint8_t(LCD_BORDER >> 16), uint8_t(LCD_BORDER >> 8), uint8_t(LCD_BORDER));
  w->format = f->format;
}

uint32_t *pixelrow(SDL_Surface *s, int y) {
  return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(s->pixels) + size_t(y) * size_t(s->pitch));
}

// Draws dots x0 .. x1 - 1 of panel rows y0 .. y1 - 1 at r, each dot a
// scale x scale square.
void drawdots(window *w, SDL_Surface *s, const lcdrect &r, const uint8_t *lum, int y0, int y1,
              int x0, int x1) {
  const int left = r.x + x0 * r.scale, rw = (x1 - x0) * r.scale;
  for (int y = y0; y < y1; y++) {
    uint32_t *first = pixelrow(s, r.y + y * r.scale) + left;
    const uint8_t *l = lum + y * FRONT_W;
    for (int x = x0, k = 0; x < x1; x++) {
      uint32_t c = w->colour[l[x]];
      for (int i = 0; i < r.scale; i++) first[k++] = c;
    }
    for (int i = 1; i < r.scale; i++)
      memcpy(pixelrow(s, r.y + y * r.scale + i) + left, first, size_t(rw) * 4);
  }
}

// The dots x0 .. x1 - 1 of a panel row that differ between a and b
// (x0 == x1 when none does).
void changedspan(const uint8_t *a, const uint8_t *b, int *x0, int *x1) {
  int lo = 0, hi = FRONT_W;
  while (lo < hi && a[lo] == b[lo]) lo++;
  while (hi > lo && a[hi - 1] == b[hi - 1]) hi--;
  *x0 = lo;
  *x1 = hi;
}

// Blends the overlay over the whole surface (a channel at a time, as
// src * alpha + dst * (255 - alpha); the surface has 8 bits a channel).
void drawoverlay(window *w, SDL_Surface *s) {
  const SDL_PixelFormat *f = s->format;
  for (int y = 0; y < s->h; y++) {
    int oy = y / w->overscale;
    if (oy >= w->overh) break;
    uint32_t *row = pixelrow(s, y);
    const uint32_t *o = w->over + size_t(oy) * size_t(w->overw);
    for (int x = 0; x < s->w; x++) {
      int ox = x / w->overscale;
      if (ox >= w->overw) break;
      uint32_t a = o[ox] >> 24;
      if (a == 0) continue;
      auto mix = [a](uint32_t src, uint32_t dst) { return uint8_t((src * a + dst * (255 - a)) / 255); };
      uint32_t p = row[x];
      uint8_t r = mix(o[ox] >> 16 & 0xFF, (p & f->Rmask) >> f->Rshift),
              g = mix(o[ox] >> 8 & 0xFF, (p & f->Gmask) >> f->Gshift),
              b = mix(o[ox] & 0xFF, (p & f->Bmask) >> f->Bshift);
      row[x] = (p & ~(f->Rmask | f->Gmask | f->Bmask)) | uint32_t(r) << f->Rshift |
               uint32_t(g) << f->Gshift | uint32_t(b) << f->Bshift;
    }
  }
}

// Draws the window again where something in it changed: the panel rows
// that differ from the last picture; all of it when the overlay text or the
// window's size changed, or while an overlay is shown. A still picture
// costs nothing.
void render(window *w, frontcore *c) {
  SDL_Surface *s = sdl.GetWindowSurface(w->win);
  if (!s || s->format->BytesPerPixel != 4 || s->format->Rloss || s->format->Gloss || s->format->Bloss)
    return;
  int ww = s->w, wh = s->h;
  static char text[8192];
  core_overlay(c, 1, text, sizeof text);
  bool changed = memcmp(c->lum, w->shown, sizeof w->shown) != 0;
  bool whole = w->dirty || ww != w->shownw || wh != w->shownh || s->format->format != w->format ||
               strcmp(text, w->overtext) != 0;
  if (!whole && !changed) return;
  // A new picture every other sample (32 a second, the game's own pace),
  // unless the panel then stands still.
  uint64_t now = core_now();
  if (!whole && c->sample - w->drawnsample == 1 && now - w->drawnat < 40) return;
  whole = whole || text[0];  // the overlay is blended anew over a changed panel
  if (sdl.LockSurface(s) != 0) return;
  if (s->format->format != w->format) setcolours(w, s->format);
  lcdrect r = lcd_fit(ww, wh);
  SDL_Rect bands[FRONT_H];
  int nbands = 0;
  if (whole) {
    for (int y = 0; y < wh; y++) {
      uint32_t *row = pixelrow(s, y);
      for (int x = 0; x < ww; x++) row[x] = w->border;
    }
    drawdots(w, s, r, c->lum, 0, FRONT_H, 0, FRONT_W);
    if (text[0]) {
      if (strcmp(text, w->overtext) != 0 || !w->over || w->overw != ww / w->overscale ||
          w->overh != wh / w->overscale) {
        if (buildoverlay(w, text, ww, wh) == 0)
          snprintf(w->overtext, sizeof w->overtext, "%s", text);
      }
      if (w->over) drawoverlay(w, s);
    } else {
      w->overtext[0] = 0;
    }
  } else {
    // Bands of rows that changed, each over the dots that changed in it.
    for (int y = 0; y < FRONT_H;) {
      int x0, x1, a, b;
      changedspan(c->lum + y * FRONT_W, w->shown + y * FRONT_W, &x0, &x1);
      if (x0 == x1) {
        y++;
        continue;
      }
      int y1 = y + 1;
      for (; y1 < FRONT_H; y1++) {
        changedspan(c->lum + y1 * FRONT_W, w->shown + y1 * FRONT_W, &a, &b);
        if (a == b) break;
        if (a < x0) x0 = a;
        if (b > x1) x1 = b;
      }
      drawdots(w, s, r, c->lum, y, y1, x0, x1);
      bands[nbands++] =
          SDL_Rect{r.x + x0 * r.scale, r.y + y * r.scale, (x1 - x0) * r.scale, (y1 - y) * r.scale};
      y = y1;
    }
  }
  sdl.UnlockSurface(s);
  if (whole)
    sdl.UpdateWindowSurface(w->win);
  else
    sdl.UpdateWindowSurfaceRects(w->win, bands, nbands);
  w->dirty = 0;
  w->drawnsample = c->sample;
  w->drawnat = now;
  w->shownw = ww;
  w->shownh = wh;
  memcpy(w->shown, c->lum, sizeof w->shown);
  // The enlarged screenshot is taken at the scale the user sees.
  c->shotscale = r.scale < 2 ? 2 : r.scale;
}

void settitle(window *w, const frontcore *c) {
  char t[256];
  core_title(c, t, sizeof t);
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

int refreshms(SDL_Window *win) {
  SDL_DisplayMode m;
  int i = sdl.GetWindowDisplayIndex(win);
  if (i >= 0 && sdl.GetCurrentDisplayMode(i, &m) == 0 && m.refresh_rate >= 30 && m.refresh_rate <= 240)
    return 1000 / m.refresh_rate;
  return 1000 / 60;
}

void onkey(frontcore *c, const SDL_KeyboardEvent &k) {
  if (k.repeat) return;
  int down = k.type == SDL_KEYDOWN;
  if (down && (k.keysym.mod & KMOD_CTRL) && k.keysym.sym == SDLK_c) {
    c->quit = 1;
    return;
  }
  const char *name = sdl.GetKeyName(k.keysym.sym);
  if (name && name[0]) core_key(c, name, down);
}

void closewindow(window *w) {
  free(w->over);
  w->over = nullptr;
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
  w->win = sdl.CreateWindow("pixdev", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            FRONT_W * scale, FRONT_H * scale,
                            SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w->win) return -1;
  sdl.SetWindowMinimumSize(w->win, FRONT_W, FRONT_H);
  SDL_Surface *s = sdl.GetWindowSurface(w->win);
  if (!s) return -1;
  const SDL_PixelFormat *f = s->format;
  if (f->BytesPerPixel != 4 || f->Rloss || f->Gloss || f->Bloss) {
    sdl.SetError("the window's surface is not of 8-bit channels in 32-bit pixels");
    return -1;
  }
  setcolours(w, s->format);
  w->overscale = 1;
  w->dirty = 1;
  return 0;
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
  static frontcore c;
  core_init(&c, view);
  const uint64_t period = uint64_t(refreshms(w.win));
  uint64_t next = core_now();
  while (!c.quit) {
    uint64_t now = core_now();
    SDL_Event e;
    if (now < next) sdl.Delay(uint32_t(next - now));
    int got = sdl.PollEvent(&e);
    while (got) {
      switch (e.type) {
        case SDL_QUIT: c.quit = 1; break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: onkey(&c, e.key); break;
        case SDL_WINDOWEVENT:
          w.dirty = 1;
          if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) core_releaseall(&c);
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) c.quit = 1;
          break;
        default: break;
      }
      got = sdl.PollEvent(&e);
    }
    now = core_now();
    if (now < next) continue;
    core_frame(&c);
    passconsole(view);
    settitle(&w, &c);
    render(&w, &c);
    next += period;
    if (next <= now) next = now + period;
  }
  core_done(&c);
  passconsole(view);
  closewindow(&w);
  return FRONT_QUIT;
}

#else  // built without SDL2

int front_window(frontview *) { return FRONT_NODISPLAY; }

#endif
