// window.cpp: the device in an SDL2 window.
//
// The panel is a 128 x 64 texture drawn at the largest whole scale that fits
// the window, centred on a dark border. Texts (help, end of program,
// messages) are drawn with the built-in font into a second texture laid over
// it. The loop renders at the display's refresh rate (60 Hz when unknown)
// and sleeps between frames. It polls for events rather than waiting in
// SDL_WaitEventTimeout: an event that arrives during that wait makes SDL
// send a wake-up message to the window over a second X connection, and when
// the event was the window's close, the window can be gone by the time the
// server reads that message; the error then ends the program with status 1
// as SDL shuts down. A key waits at most one frame this way.
#include "front/front.h"

#if PIXFRONT_SDL

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "front/loop.h"
#include "front/glyph.h"
#include "front/lcd.h"

namespace {

struct window {
  SDL_Window *win;
  SDL_Renderer *ren;
  SDL_Texture *panel;
  SDL_Texture *over;
  int overw, overh;        // size of the overlay texture
  int overscale;           // host pixels a pixel of the overlay
  char overtext[8192];     // what the overlay shows now
  char title[256];
  uint32_t colour[256];    // ARGB of each luminance
  uint8_t shown[FRONT_W * FRONT_H];  // the panel as last drawn
  int shownw, shownh;      // window size when last drawn
  int dirty;               // draw again even if nothing seems to have changed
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

// Rebuilds the overlay texture for text in a window of ww x wh pixels: a
// translucent box in the middle with the text, at the largest whole scale at
// which it fits.
void buildoverlay(window *w, const char *text, int ww, int wh) {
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
    if (w->over) SDL_DestroyTexture(w->over);
    w->over = SDL_CreateTexture(w->ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, ow, oh);
    if (!w->over) return;
    SDL_SetTextureBlendMode(w->over, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(w->over, SDL_ScaleModeNearest);
    w->overw = ow;
    w->overh = oh;
  }
  w->overscale = s;
  void *pixels;
  int pitch;
  if (SDL_LockTexture(w->over, nullptr, &pixels, &pitch) != 0) return;
  uint32_t *px = static_cast<uint32_t *>(pixels);
  const int pw = pitch / 4;
  for (int y = 0; y < oh; y++) memset(px + y * pw, 0, size_t(ow) * 4);
  int bx = (ow - needw) / 2, by = (oh - needh) / 2;
  if (bx < 0) bx = 0;
  if (by < 0) by = 0;
  for (int y = by; y < by + needh && y < oh; y++)
    for (int x = bx; x < bx + needw && x < ow; x++) px[y * pw + x] = 0xD8101410u;
  int x = bx + pad, y = by + pad;
  for (const char *p = text; *p; p++) {
    if (*p == '\n') {
      x = bx + pad;
      y += CELL_H;
      continue;
    }
    glyph(px, pw, ow, oh, x, y, *p, 0xFFE4ECC8u);
    x += CELL_W;
  }
  SDL_UnlockTexture(w->over);
}

void drawpanel(window *w, const uint8_t *lum) {
  void *pixels;
  int pitch;
  if (SDL_LockTexture(w->panel, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < FRONT_H; y++) {
    uint32_t *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(pixels) + y * pitch);
    for (int x = 0; x < FRONT_W; x++) row[x] = w->colour[lum[y * FRONT_W + x]];
  }
  SDL_UnlockTexture(w->panel);
}

// Draws the window again when something in it changed: the panel, the
// overlay text or the window's size. A still picture costs nothing.
void render(window *w, frontcore *c) {
  int ww, wh;
  if (SDL_GetRendererOutputSize(w->ren, &ww, &wh) != 0) return;
  static char text[8192];
  core_overlay(c, 1, text, sizeof text);
  if (!w->dirty && ww == w->shownw && wh == w->shownh && strcmp(text, w->overtext) == 0 &&
      memcmp(c->lum, w->shown, sizeof w->shown) == 0)
    return;
  w->dirty = 0;
  w->shownw = ww;
  w->shownh = wh;
  memcpy(w->shown, c->lum, sizeof w->shown);
  lcdrect r = lcd_fit(ww, wh);
  drawpanel(w, c->lum);
  SDL_SetRenderDrawColor(w->ren, (LCD_BORDER >> 16) & 0xFF, (LCD_BORDER >> 8) & 0xFF,
                         LCD_BORDER & 0xFF, 0xFF);
  SDL_RenderClear(w->ren);
  SDL_Rect dst{r.x, r.y, FRONT_W * r.scale, FRONT_H * r.scale};
  SDL_RenderCopy(w->ren, w->panel, nullptr, &dst);
  if (text[0]) {
    if (strcmp(text, w->overtext) != 0 || !w->over || w->overw != ww / w->overscale ||
        w->overh != wh / w->overscale) {
      buildoverlay(w, text, ww, wh);
      snprintf(w->overtext, sizeof w->overtext, "%s", text);
    }
    if (w->over) {
      SDL_Rect od{(ww - w->overw * w->overscale) / 2, (wh - w->overh * w->overscale) / 2,
                  w->overw * w->overscale, w->overh * w->overscale};
      SDL_RenderCopy(w->ren, w->over, nullptr, &od);
    }
  } else {
    w->overtext[0] = 0;
  }
  SDL_RenderPresent(w->ren);
  // The enlarged screenshot is taken at the scale the user sees.
  c->shotscale = r.scale < 2 ? 2 : r.scale;
}

void settitle(window *w, const frontcore *c) {
  char t[256];
  core_title(c, t, sizeof t);
  if (strcmp(t, w->title) != 0) {
    SDL_SetWindowTitle(w->win, t);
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
  int i = SDL_GetWindowDisplayIndex(win);
  if (i >= 0 && SDL_GetCurrentDisplayMode(i, &m) == 0 && m.refresh_rate >= 30 && m.refresh_rate <= 240)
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
  const char *name = SDL_GetKeyName(k.keysym.sym);
  if (name && name[0]) core_key(c, name, down);
}

void closewindow(window *w) {
  if (w->over) SDL_DestroyTexture(w->over);
  if (w->panel) SDL_DestroyTexture(w->panel);
  if (w->ren) SDL_DestroyRenderer(w->ren);
  if (w->win) SDL_DestroyWindow(w->win);
  SDL_Quit();
}

// 1 when the renderer draws through an OpenGL that rasterises on the CPU
// (a display without a GPU, a virtual X server). SDL's own software renderer
// then does the same work for a fraction of the time.
int softwaregl(SDL_Renderer *ren) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(ren, &info) != 0 || strncmp(info.name, "opengl", 6) != 0) return 0;
  using glstring = const unsigned char *(*)(unsigned);
  auto getstring = reinterpret_cast<glstring>(SDL_GL_GetProcAddress("glGetString"));
  if (!getstring) return 0;
  const char *r = reinterpret_cast<const char *>(getstring(0x1F01));  // GL_RENDERER
  return r && (strstr(r, "llvmpipe") || strstr(r, "softpipe") || strstr(r, "Software") ||
               strstr(r, "swrast"));
}

int openwindow(window *w) {
  int scale = 6;
  SDL_Rect b;
  if (SDL_GetDisplayUsableBounds(0, &b) == 0) scale = lcd_maxscale(b.w * 3 / 4, b.h * 3 / 4);
  if (scale > 8) scale = 8;
  w->win = SDL_CreateWindow("pixdev", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            FRONT_W * scale, FRONT_H * scale,
                            SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w->win) return -1;
  SDL_SetWindowMinimumSize(w->win, FRONT_W, FRONT_H);
  w->ren = SDL_CreateRenderer(w->win, -1, SDL_RENDERER_PRESENTVSYNC);
  if (w->ren && softwaregl(w->ren)) {
    SDL_DestroyRenderer(w->ren);
    w->ren = nullptr;
  }
  if (!w->ren) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    w->ren = SDL_CreateRenderer(w->win, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!w->ren) return -1;
  w->panel = SDL_CreateTexture(w->ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               FRONT_W, FRONT_H);
  if (!w->panel) return -1;
  SDL_SetTextureScaleMode(w->panel, SDL_ScaleModeNearest);
  for (int i = 0; i < 256; i++) w->colour[i] = 0xFF000000u | lcd_colour(uint8_t(i));
  w->overscale = 1;
  w->dirty = 1;
  return 0;
}

}  // namespace

int front_window(frontview *view) {
  const char *x = getenv("DISPLAY"), *wl = getenv("WAYLAND_DISPLAY");
  if ((!x || !x[0]) && (!wl || !wl[0])) return FRONT_NODISPLAY;
  // Nearest-neighbour scaling keeps the dots square and sharp.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return FRONT_NODISPLAY;
  static window w;
  memset(&w, 0, sizeof w);
  if (openwindow(&w) != 0) {
    fprintf(stderr, "pixdev: cannot open the window: %s\n", SDL_GetError());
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
    if (now < next) SDL_Delay(uint32_t(next - now));
    int got = SDL_PollEvent(&e);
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
      got = SDL_PollEvent(&e);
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
