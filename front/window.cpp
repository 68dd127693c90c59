// window.cpp: the device in an SDL2 window.
//
// The panel is a 128 x 64 texture drawn at the largest whole scale that fits
// the window, centred on a dark border; F11 or Alt+Enter puts the window in
// full screen and back. Texts are drawn with the built-in font into boxes
// laid over it: the help in the middle, as large as the window allows; the
// end of a program, the pause and messages in a smaller box placed where it
// hides nothing the program drew (the border, else a blank part of the
// panel). The loop renders at the display's refresh rate (60 Hz when unknown)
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

constexpr int PAD = 3;                  // box dots around a text
constexpr int HELP_MAXSCALE = 6;        // the help's largest scale
constexpr uint32_t BOX_COLOUR = 0xD8101410u, INK = 0xFFE4ECC8u;

// A text box: its texture (the box at one host pixel a box pixel), and
// where it goes in the window.
struct box {
  SDL_Texture *tex;
  int w, h;             // texture size
  int scale;            // host pixels a box pixel
  int x, y;             // top-left in the window
  char text[8192];      // what it shows ("" none)
  int ww, wh;           // window size it was placed for
};

enum fsmode { FS_OFF, FS_ASKED, FS_BYHAND };

struct window {
  SDL_Window *win;
  fsmode fs;               // full screen: off, asked of the system, or done by hand
  SDL_Rect saved;          // the window's place and size before full screen
  SDL_Renderer *ren;
  SDL_Texture *panel;
  box help, status;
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

// Makes b's texture show text: a translucent box with the text in it.
void filltext(window *w, box *b, const char *text) {
  int cols, rows;
  measure(text, &cols, &rows);
  int bw = cols * CELL_W + 2 * PAD, bh = rows * CELL_H + 2 * PAD;
  if (!b->tex || bw != b->w || bh != b->h) {
    if (b->tex) SDL_DestroyTexture(b->tex);
    b->tex = SDL_CreateTexture(w->ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, bw, bh);
    if (!b->tex) return;
    SDL_SetTextureBlendMode(b->tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(b->tex, SDL_ScaleModeNearest);
    b->w = bw;
    b->h = bh;
  }
  void *pixels;
  int pitch;
  if (SDL_LockTexture(b->tex, nullptr, &pixels, &pitch) != 0) return;
  uint32_t *px = static_cast<uint32_t *>(pixels);
  const int pw = pitch / 4;
  for (int y = 0; y < bh; y++)
    for (int x = 0; x < bw; x++) px[y * pw + x] = BOX_COLOUR;
  int x = PAD, y = PAD;
  for (const char *p = text; *p; p++) {
    if (*p == '\n') {
      x = PAD;
      y += CELL_H;
      continue;
    }
    glyph(px, pw, bw, bh, x, y, *p, INK);
    x += CELL_W;
  }
  SDL_UnlockTexture(b->tex);
}

// The help, in columns, at the largest scale at which it fits the window.
void placehelp(window *w, const char *help, int ww, int wh) {
  static char laid[16384];
  int s = HELP_MAXSCALE;
  for (; s > 1; s--) {
    int cols = (ww / s - 2 * PAD) / CELL_W, rows = (wh / s - 2 * PAD) / CELL_H;
    if (core_columns(help, cols, rows, laid, sizeof laid) == 0) break;
  }
  if (s == 1 && core_columns(help, (ww - 2 * PAD) / CELL_W, (wh - 2 * PAD) / CELL_H, laid, sizeof laid) != 0)
    snprintf(laid, sizeof laid, "%s", help);
  filltext(w, &w->help, laid);
  w->help.scale = s;
  w->help.x = (ww - w->help.w * s) / 2;
  w->help.y = (wh - w->help.h * s) / 2;
  if (w->help.x < 0) w->help.x = 0;
  if (w->help.y < 0) w->help.y = 0;
}

// Places the status box: in the border below or above the panel when it has
// room, else on the lowest part of the panel where every dot it covers shows
// the background (the panel's most common shade), nearest the middle; else
// at the panel's foot.
void placestatus(window *w, const uint8_t *lum, lcdrect r, int ww, int wh) {
  box *b = &w->status;
  int s = r.scale / 3;
  if (s < 1) s = 1;
  if (s > 4) s = 4;
  b->scale = s;
  const int bw = b->w * s, bh = b->h * s, ph = FRONT_H * r.scale;
  b->x = (ww - bw) / 2;
  if (wh - (r.y + ph) >= bh) {
    b->y = r.y + ph + (wh - r.y - ph - bh) / 2;
    return;
  }
  if (r.y >= bh) {
    b->y = (r.y - bh) / 2;
    return;
  }
  // Dots the box covers from dot (dx, dy): the box's host pixels rounded out.
  const int wd = (bw + r.scale - 1) / r.scale + 1, hd = (bh + r.scale - 1) / r.scale + 1;
  int count[256] = {0};
  for (int i = 0; i < FRONT_W * FRONT_H; i++) count[lum[i]]++;
  int bg = 0;
  for (int v = 1; v < 256; v++)
    if (count[v] > count[bg]) bg = v;
  // sum[y][x]: dots other than the background above and left of (x, y).
  static int sum[FRONT_H + 1][FRONT_W + 1];
  for (int y = 0; y <= FRONT_H; y++)
    for (int x = 0; x <= FRONT_W; x++)
      sum[y][x] = (x && y) ? sum[y - 1][x] + sum[y][x - 1] - sum[y - 1][x - 1] + (lum[(y - 1) * FRONT_W + x - 1] != bg) : 0;
  if (wd <= FRONT_W && hd <= FRONT_H) {
    for (int dy = FRONT_H - hd; dy >= 0; dy--) {
      int best = -1;
      for (int dx = 0; dx + wd <= FRONT_W; dx++) {
        if (sum[dy + hd][dx + wd] - sum[dy][dx + wd] - sum[dy + hd][dx] + sum[dy][dx] != 0) continue;
        if (best < 0 || abs(2 * dx + wd - FRONT_W) < abs(2 * best + wd - FRONT_W)) best = dx;
      }
      if (best >= 0) {
        // Centred in the blank dots it found.
        b->x = r.x + best * r.scale + (wd * r.scale - bw) / 2;
        b->y = r.y + dy * r.scale + (hd * r.scale - bh) / 2;
        return;
      }
    }
  }
  b->y = r.y + ph - bh;
  if (b->y < 0) b->y = 0;
}

void drawbox(window *w, const box *b) {
  if (!b->tex || !b->text[0]) return;
  SDL_Rect d{b->x, b->y, b->w * b->scale, b->h * b->scale};
  SDL_RenderCopy(w->ren, b->tex, nullptr, &d);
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
// texts or the window's size. A still picture costs nothing.
void render(window *w, frontcore *c) {
  int ww, wh;
  if (SDL_GetRendererOutputSize(w->ren, &ww, &wh) != 0) return;
  static char help[8192], status[8192];
  help[0] = 0;
  if (c->help) core_help(c, help, sizeof help);
  core_status(c, status, sizeof status);
  if (!w->dirty && ww == w->shownw && wh == w->shownh && strcmp(help, w->help.text) == 0 &&
      strcmp(status, w->status.text) == 0 && memcmp(c->lum, w->shown, sizeof w->shown) == 0)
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
  // A box is laid out again when its text or the window's size changes,
  // never because the program drew: it stays where it was put.
  if (strcmp(status, w->status.text) != 0 || ww != w->status.ww || wh != w->status.wh) {
    snprintf(w->status.text, sizeof w->status.text, "%s", status);
    w->status.ww = ww;
    w->status.wh = wh;
    if (status[0]) {
      filltext(w, &w->status, status);
      placestatus(w, c->lum, r, ww, wh);
    }
  }
  if (strcmp(help, w->help.text) != 0 || ww != w->help.ww || wh != w->help.wh) {
    snprintf(w->help.text, sizeof w->help.text, "%s", help);
    w->help.ww = ww;
    w->help.wh = wh;
    if (help[0]) placehelp(w, help, ww, wh);
  }
  drawbox(w, &w->status);
  drawbox(w, &w->help);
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

// Full screen on and off. A window manager is asked for it; where none is
// seen (it reports no frame round the window), the window covers the
// display by itself: no border, the display's place and size.
void fullscreen(window *w) {
  w->dirty = 1;
  if (w->fs == FS_ASKED) {
    SDL_SetWindowFullscreen(w->win, 0);
    w->fs = FS_OFF;
    return;
  }
  if (w->fs == FS_BYHAND) {
    SDL_SetWindowBordered(w->win, SDL_TRUE);
    SDL_SetWindowSize(w->win, w->saved.w, w->saved.h);
    SDL_SetWindowPosition(w->win, w->saved.x, w->saved.y);
    w->fs = FS_OFF;
    return;
  }
  SDL_GetWindowPosition(w->win, &w->saved.x, &w->saved.y);
  SDL_GetWindowSize(w->win, &w->saved.w, &w->saved.h);
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_Rect b;
  if ((SDL_GetWindowBordersSize(w->win, &top, &left, &bottom, &right) != 0 || top + left + bottom + right == 0) &&
      SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(w->win), &b) == 0) {
    SDL_SetWindowBordered(w->win, SDL_FALSE);
    SDL_SetWindowPosition(w->win, b.x, b.y);
    SDL_SetWindowSize(w->win, b.w, b.h);
    w->fs = FS_BYHAND;
    return;
  }
  SDL_SetWindowFullscreen(w->win, SDL_WINDOW_FULLSCREEN_DESKTOP);
  w->fs = FS_ASKED;
}

void onkey(window *w, frontcore *c, const SDL_KeyboardEvent &k) {
  if (k.repeat) return;
  int down = k.type == SDL_KEYDOWN;
  SDL_Keycode sym = k.keysym.sym;
  if (down && (k.keysym.mod & KMOD_CTRL) && (sym == SDLK_c || sym == SDLK_q)) {
    c->quit = 1;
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
  const char *name = SDL_GetKeyName(k.keysym.sym);
  if (name && name[0]) core_key(c, name, down);
}

void closewindow(window *w) {
  if (w->help.tex) SDL_DestroyTexture(w->help.tex);
  if (w->status.tex) SDL_DestroyTexture(w->status.tex);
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
        case SDL_KEYUP: onkey(&w, &c, e.key); break;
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
