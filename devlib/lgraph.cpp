// lgraph.cpp: the drawing functions of table g.
#include "devlib/display.h"
#include "devlib/gbind.h"
#include "devlib/pixel.h"
#include "devlib/sprite.h"

// g.pixl(x, y, c): 1-based into the back buffer, 0-based on screen page 0.
int g_pixl(lua_State *L) {
  uint8_t a[3];
  if (argbytes(L, a) != 3) return 0;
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
  if (drawmode == BUFFERED) return 0;
  uint8_t a[3];
  int n = argbytes(L, a);
  int8_t r = -1;
  if (n == 2 || n == 3) {
    uint8_t page = n == 3 ? a[2] : 0;
    r = page < NPAGES ? getdot(a[0], a[1], page) : -2;
  }
  lua_pushnumber(L, r);
  return 1;
}

int g_fill(lua_State *L) {
  if (lua_gettop(L) == 1 && drawmode == BUFFERED) fillback(argbyte(L, 1));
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
  if (n == 0) {
    clearpage(0);
  } else if (n == 1) {
    int16_t p = argint(L, 1);
    if (p >= 0 && p < NPAGES) clearpage(uint16_t(p));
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
  if (argbytes(L, a, &isnum) != 3 || drawmode != BUFFERED) return 0;
  uint8_t x = a[0], y = a[1];
  size_t len = 0;
  const uint8_t *s = nullptr;
  if (isnum & 4)
    s = slotbytes(a[2], &len);
  else if (lua_type(L, 3) == LUA_TSTRING)
    s = reinterpret_cast<const uint8_t *>(lua_tolstring(L, 3, &len));
  if (s) blitsprite(x, y, s, len);
  return 0;
}

// g.letter(x, y, t): t a string, or a number drawn in the number format.
int g_letter(lua_State *L) {
  uint8_t a[2];
  if (drawmode != BUFFERED || argbytes(L, a) > 42) return 0;
  uint8_t x = a[0], y = a[1];
  if (lua_isstring(L, 3)) drawtext(x, y, lua_tolstring(L, 3, nullptr));
  return 0;
}

// g.setcolor(m): 1 leaves grey mode; anything else enters it and shows the
// label at once.
int g_setcolor(lua_State *L) {
  if (lua_gettop(L) != 1) return 0;
  if (argbyte(L, 1) == 1) {
    setgrey(0);
  } else {
    setgrey(1);
    drawtext(1, 1, "greymode");
    copyback();
  }
  return 0;
}
