// lgraph.cpp: the drawing functions of table g.
#include "devlib/display.h"
#include "devlib/gbind.h"
#include "devlib/pixel.h"
#include "devlib/sprite.h"
#include "devlib/strict.h"

// g.pixl(x, y, c): 1-based into the back buffer, 0-based on screen page 0.
int g_pixl(lua_State *L) {
  uint8_t a[3];
  int n = argbytes(L, a);
  if (!gtakes(GA_pixl, n)) return g_badcount(L, GA_pixl, n, "nothing drawn");
  uint8_t x = a[0], y = a[1], c = a[2];
  if (drawmode == BUFFERED) {
    if (x >= 1 && x <= 128 && y >= 1 && y <= 64) putpixel(uint16_t(x - 1), uint16_t(y - 1), c);
  } else if (x <= 127 && y <= 63) {
    setdot(x, y, 0, c);
  }
  return 0;
}

// g.tstpixel(x, y [, p]): a dot of a display page in direct mode. A page
// above 5 is not display memory; it reads as off screen.
int g_tstpixel(lua_State *L) {
  if (drawmode == BUFFERED) {
    g_ignored(L, "g.tstpixel in buffered mode: nothing returned");
    return 0;
  }
  uint8_t a[3];
  int n = argbytes(L, a);
  int8_t r = -1;
  if (!gtakes(GA_tstpixel, n)) {
    g_badcount(L, GA_tstpixel, n, "-1 returned");
  } else {
    uint8_t page = n == 3 ? a[2] : 0;
    r = page < NPAGES ? getdot(a[0], a[1], page) : -2;
  }
  lua_pushnumber(L, r);
  return 1;
}

int g_fill(lua_State *L) {
  int n = lua_gettop(L);
  if (!gtakes(GA_fill, n)) return g_badcount(L, GA_fill, n, "nothing filled");
  if (drawmode != BUFFERED) {
    g_ignored(L, "g.fill in direct mode: nothing drawn");
    return 0;
  }
  fillback(argbyte(L, 1));
  return 0;
}

// g.clear([p]): the back buffer in buffered mode; in direct mode page p
// (0 without an argument). Pages outside 0..5 are not display memory and
// are left alone.
int g_clear(lua_State *L) {
  if (drawmode == BUFFERED) {
    fillback(0);
    return 0;
  }
  int n = lua_gettop(L);
  if (!gtakes(GA_clear, n)) return g_badcount(L, GA_clear, n, "nothing cleared");
  if (n == 0) {
    clearpage(0);
  } else {
    int16_t p = argint(L, 1);
    if (p >= 0 && p < NPAGES)
      clearpage(uint16_t(p));
    else
      g_ignored(L, "g.clear: page %d is not a display page (0 to 5): nothing cleared", p);
  }
  return 0;
}

int g_refresh(lua_State *) {
  drawmode = BUFFERED;
  copyback();
  return 0;
}

// g.sprite(x, y, s): s a slot number (or a string that reads as one), or a
// sprite string. An empty slot, or a number outside 1..5, draws nothing.
int g_sprite(lua_State *L) {
  uint8_t a[3];
  unsigned isnum;
  int n = argbytes(L, a, &isnum);
  if (!gtakes(GA_sprite, n)) return g_badcount(L, GA_sprite, n, "nothing drawn");
  if (drawmode != BUFFERED) {
    g_ignored(L, "g.sprite in direct mode: nothing drawn");
    return 0;
  }
  uint8_t x = a[0], y = a[1];
  size_t len = 0;
  const uint8_t *s = nullptr;
  if (isnum & 4) {
    s = slotbytes(a[2], &len);
    if (!s && a[2] >= 1 && a[2] <= 5)
      g_ignored(L, "g.sprite: slot %d is empty: nothing drawn", a[2]);
    if (!s && (a[2] < 1 || a[2] > 5))
      g_ignored(L, "g.sprite: slot %d is not 1 to 5: nothing drawn", a[2]);
  } else if (lua_type(L, 3) == LUA_TSTRING) {
    s = reinterpret_cast<const uint8_t *>(lua_tolstring(L, 3, &len));
  } else {
    g_ignored(L, "g.sprite: argument 3 is a %s, not a slot or a sprite: nothing drawn",
              lua_typename(L, lua_type(L, 3)));
  }
  if (s) blitsprite(x, y, s, len);
  return 0;
}

// g.letter(x, y, t): t a string, or a number drawn in the number format.
int g_letter(lua_State *L) {
  uint8_t a[2];
  int n = argbytes(L, a);
  if (!gtakes(GA_letter, n)) return g_badcount(L, GA_letter, n, "nothing drawn");
  if (drawmode != BUFFERED) {
    g_ignored(L, "g.letter in direct mode: nothing drawn");
    return 0;
  }
  uint8_t x = a[0], y = a[1];
  if (lua_isstring(L, 3))
    drawtext(x, y, lua_tolstring(L, 3, nullptr));
  else
    g_ignored(L, "g.letter: argument 3 is a %s, not a string or a number: nothing drawn",
              lua_typename(L, lua_type(L, 3)));
  return 0;
}

// g.setcolor(m): 1 leaves grey mode; anything else enters it and shows the
// label at once.
int g_setcolor(lua_State *L) {
  int n = lua_gettop(L);
  if (!gtakes(GA_setcolor, n)) return g_badcount(L, GA_setcolor, n, "grey mode unchanged");
  if (argbyte(L, 1) == 1) {
    setgrey(0);
  } else {
    setgrey(1);
    drawtext(1, 1, "greymode");
    copyback();
  }
  return 0;
}
