// debugger.cpp: breakpoints, steps and stops of a script, and what a stop
// shows of it (debugger.h).
#include "runtime/debugger.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <string>
#include <vector>

#include "devlib/display.h"
#include "devlib/gbind.h"
#include "platform/dos.h"
#include "runtime/heap.h"
#include "runtime/host.h"

namespace {

constexpr int MAXBREAKS = 256;
constexpr int MAXFILE = 64;
constexpr int LINEBITS = 4096;  // lines marked by line % LINEBITS

struct breakpt {
  uint32_t id, line, hitn, hits;
  uint8_t hitop;
  char file[MAXFILE];
  int cond, log;  // registry refs of the loaded chunks, LUA_NOREF: none
};

enum stepmode : uint8_t { RUN, STEP, NEXT, FINISH };

lua_State *dL = nullptr;
bool attached = false;
uint8_t attflags = 0;
breakpt breaks[MAXBREAKS];
int nbreaks = 0;
uint8_t marks[LINEBITS / 8];
stepmode mode = RUN;
int stepdepth = 0;
volatile sig_atomic_t pending = 0;  // a packet came while the script ran
bool pausereq = false;
int base = 0;          // the level of frame 0 at this stop
int refs = LUA_NOREF;  // registry ref of the stop's table of tables (DBG_VARS refs)
char nilmark;          // stands for nil in a scope table

hcout out;
uint8_t in[HC_MAX];

void hook(lua_State *L, lua_Debug *ar);

// ---- the hook --------------------------------------------------------------

void onarrive() {
  pending = 1;
  if (dL) lua_sethook(dL, hook, LUA_MASKLINE | LUA_MASKCOUNT, 1);
}

// The hook the script needs now: lines while there are breakpoints, a
// step or a pause to take; none otherwise.
void sethook() {
  if (!dL) return;
  if (attached && (nbreaks > 0 || mode != RUN || pausereq))
    lua_sethook(dL, hook, LUA_MASKLINE, 0);
  else
    lua_sethook(dL, nullptr, 0, 0);
  if (pending) lua_sethook(dL, hook, LUA_MASKLINE | LUA_MASKCOUNT, 1);
}

int depth(lua_State *L) {
  lua_Debug a;
  int d = 0;
  while (lua_getstack(L, d, &a) != 0) d++;
  return d;
}

const char *basename(const char *source) {
  if (source[0] != '@') return "";
  const char *s = strrchr(source, '/');
  return s ? s + 1 : source + 1;
}

// ---- values as text --------------------------------------------------------

bool isname(const char *s, size_t n) {
  static const char *const words[] = {"and",   "break", "do",       "else",   "elseif", "end",
                                      "false", "for",   "function", "if",     "in",     "local",
                                      "nil",   "not",   "or",       "repeat", "return", "then",
                                      "true",  "until", "while"};
  if (n == 0 || (s[0] >= '0' && s[0] <= '9')) return false;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return false;
  }
  for (const char *w : words)
    if (strlen(w) == n && memcmp(w, s, n) == 0) return false;
  return true;
}

void quote(std::string &o, const char *s, size_t n) {
  o += '"';
  size_t k = n > 200 ? 200 : n;
  for (size_t i = 0; i < k; i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      o += '\\';
      o += char(c);
    } else if (c == '\n') {
      o += "\\n";
    } else if (c < 32 || c >= 127) {
      char e[8];
      snprintf(e, sizeof e, "\\%u", unsigned(c));
      o += e;
    } else {
      o += char(c);
    }
  }
  o += '"';
  if (k < n) o += "...";
}

void fmt(lua_State *L, int idx, int deep, std::string &o);

// A table key as a script would write it in a constructor: x, [1], ["a b"].
void fmtkey(lua_State *L, int idx, std::string &o) {
  size_t n;
  if (lua_type(L, idx) == LUA_TSTRING) {
    const char *s = lua_tolstring(L, idx, &n);
    if (isname(s, n)) {
      o.append(s, n);
      return;
    }
  }
  o += '[';
  fmt(L, idx, 0, o);
  o += ']';
}

// Tables to depth deep, each with its first 8 entries at most.
void fmt(lua_State *L, int idx, int deep, std::string &o) {
  idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
  switch (lua_type(L, idx)) {
    case LUA_TNIL:
      o += "nil";
      return;
    case LUA_TBOOLEAN:
      o += lua_toboolean(L, idx) ? "true" : "false";
      return;
    case LUA_TNUMBER: {
      lua_pushvalue(L, idx);
      o += lua_tostring(L, -1);
      lua_pop(L, 1);
      return;
    }
    case LUA_TSTRING: {
      size_t n;
      const char *s = lua_tolstring(L, idx, &n);
      quote(o, s, n);
      return;
    }
    case LUA_TTABLE: {
      if (deep <= 0) {
        o += "{...}";
        return;
      }
      if (!lua_checkstack(L, 4)) {
        o += "{...}";
        return;
      }
      o += '{';
      int k = 0;
      lua_pushnil(L);
      while (lua_next(L, idx) != 0) {
        if (k == 8) {
          o += ", ...";
          lua_pop(L, 2);
          break;
        }
        if (k++) o += ", ";
        fmtkey(L, -2, o);
        o += " = ";
        fmt(L, -1, deep - 1, o);
        lua_pop(L, 1);
      }
      o += '}';
      return;
    }
    default:
      o += lua_typename(L, lua_type(L, idx));
      return;
  }
}

// ---- sending -----------------------------------------------------------------

void reply(uint32_t id) {
  hc_begin(&out, HC_REPLY);
  hc_putu32(&out, id);
  hc_putu8(&out, 0);
}

void replyerr(uint32_t id, const char *msg) {
  hc_begin(&out, HC_REPLY);
  hc_putu32(&out, id);
  hc_putu8(&out, 1);
  hc_putcstr(&out, msg);
  hc_send(out.b, out.n);
}

// ---- the stop's table refs ----------------------------------------------------

// The ref of the table at idx (one per table a stop shows), 0 for anything else.
uint32_t refof(lua_State *L, int idx) {
  if (lua_type(L, idx) != LUA_TTABLE || refs == LUA_NOREF) return 0;
  idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
  lua_rawgeti(L, LUA_REGISTRYINDEX, refs);
  lua_pushvalue(L, idx);
  lua_rawget(L, -2);  // the reverse entry: table -> number
  uint32_t r = 0;
  if (lua_isnumber(L, -1)) {
    r = uint32_t(lua_tonumber(L, -1));
  } else {
    r = uint32_t(lua_objlen(L, -2)) + 1;
    lua_pushvalue(L, idx);
    lua_rawseti(L, -3, int(r));
    lua_pushvalue(L, idx);
    lua_pushnumber(L, lua_Number(r));
    lua_rawset(L, -4);
  }
  lua_pop(L, 2);
  return r + DBG_REF_TABLE - 1;
}

// Pushes the table of ref r, or nil.
void pushref(lua_State *L, uint32_t r) {
  if (refs == LUA_NOREF || r < DBG_REF_TABLE) {
    lua_pushnil(L);
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, refs);
  lua_rawgeti(L, -1, int(r - DBG_REF_TABLE + 1));
  lua_remove(L, -2);
}

// Value, type and ref of the value at idx, as fields.
void putvalue(lua_State *L, int idx, int deep) {
  std::string v;
  fmt(L, idx, deep, v);
  hc_putstr(&out, v.data(), v.size());
  hc_putcstr(&out, lua_typename(L, lua_type(L, idx)));
  hc_putu32(&out, refof(L, idx));
}

// ---- a frame's names -------------------------------------------------------------

// Pushes the function of frame level; false (nothing pushed) when there is none.
bool pushfunc(lua_State *L, int level, lua_Debug *ar) {
  if (lua_getstack(L, level, ar) == 0) return false;
  lua_getinfo(L, "f", ar);
  return true;
}

// Pushes the globals the function at level sees.
void pushglobals(lua_State *L, int level) {
  lua_Debug ar;
  if (pushfunc(L, level, &ar)) {
    if (lua_iscfunction(L, -1)) {
      lua_pop(L, 1);
      lua_pushvalue(L, LUA_GLOBALSINDEX);
    } else {
      lua_getfenv(L, -1);
      lua_remove(L, -2);
    }
  } else {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
  }
}

// Calls fn(name) for each local of frame level (up: each upvalue of its
// function) with its value on top of the stack, which fn pops. Temporaries
// ("(for index)") and a C function's upvalues are left out.
template <typename F>
void eachname(lua_State *L, int level, bool up, F fn) {
  lua_Debug ar;
  if (!pushfunc(L, level, &ar)) return;
  for (int i = 1;; i++) {
    const char *name = up ? lua_getupvalue(L, -1, i) : lua_getlocal(L, &ar, i);
    if (!name) break;
    if (!*name || name[0] == '(')
      lua_pop(L, 1);
    else
      fn(name);
  }
  lua_pop(L, 1);
}

// Pushes a table of the names of frame level, name -> value (nilmark for
// nil): its upvalues, then its locals over them, inner over outer.
void pushscope(lua_State *L, int level) {
  lua_newtable(L);
  int t = lua_gettop(L);
  auto put = [&](const char *name) {
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      lua_pushlightuserdata(L, &nilmark);
    }
    lua_setfield(L, t, name);
  };
  eachname(L, level, true, put);
  eachname(L, level, false, put);
}

// Sets name in frame level to the value on top (popped): the innermost
// local of that name, else the upvalue, else the global.
void setname(lua_State *L, int level, const char *name) {
  lua_Debug ar;
  int top = lua_gettop(L);
  if (lua_getstack(L, level, &ar) != 0) {
    int found = 0;
    for (int i = 1;; i++) {
      const char *n = lua_getlocal(L, &ar, i);
      if (!n) break;
      lua_pop(L, 1);
      if (strcmp(n, name) == 0) found = i;
    }
    if (found) {
      lua_setlocal(L, &ar, found);
      return;
    }
    lua_getinfo(L, "f", &ar);
    for (int i = 1;; i++) {
      const char *n = lua_getupvalue(L, -1, i);
      if (!n) break;
      lua_pop(L, 1);
      if (strcmp(n, name) == 0) {
        lua_pushvalue(L, top);
        lua_setupvalue(L, -2, i);
        lua_settop(L, top - 1);
        return;
      }
    }
    lua_pop(L, 1);
  }
  pushglobals(L, level);
  lua_pushstring(L, name);
  lua_pushvalue(L, top);
  lua_settable(L, -3);
  lua_settop(L, top - 1);
}

// __index of an expression's environment: upvalue 1 the scope, 2 the globals.
int scopeindex(lua_State *L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_gettable(L, lua_upvalueindex(2));
  } else if (lua_touserdata(L, -1) == &nilmark) {
    lua_pushnil(L);
  }
  return 1;
}

// __newindex: upvalue 1 the scope, 2 the globals, 3 the names written.
int scopenewindex(lua_State *L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  bool local = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (!local) {
    lua_settop(L, 3);
    lua_settable(L, lua_upvalueindex(2));
    return 0;
  }
  lua_pushvalue(L, 2);
  if (lua_isnil(L, 3))
    lua_pushlightuserdata(L, &nilmark);
  else
    lua_pushvalue(L, 3);
  lua_rawset(L, lua_upvalueindex(1));
  lua_pushvalue(L, 2);
  lua_pushboolean(L, 1);
  lua_rawset(L, lua_upvalueindex(3));
  return 0;
}

// Runs the function on top in the names of frame level, writing back the
// locals and upvalues it assigned. Leaves its results (LUA_MULTRET) and
// returns 0, or leaves the error message and returns the error code.
int runinframe(lua_State *L, int level) {
  int fn = lua_gettop(L);
  pushscope(L, level);
  int scope = fn + 1;
  lua_newtable(L);  // written
  int written = fn + 2;
  lua_newtable(L);  // the environment
  lua_newtable(L);  // its metatable
  lua_pushvalue(L, scope);
  pushglobals(L, level);
  lua_pushcclosure(L, scopeindex, 2);
  lua_setfield(L, -2, "__index");
  lua_pushvalue(L, scope);
  pushglobals(L, level);
  lua_pushvalue(L, written);
  lua_pushcclosure(L, scopenewindex, 3);
  lua_setfield(L, -2, "__newindex");
  lua_setmetatable(L, -2);
  lua_setfenv(L, fn);
  lua_pushvalue(L, fn);
  // The hook is off while a hook runs; at an error stop it is turned off here.
  lua_Hook h = lua_gethook(L);
  int hm = lua_gethookmask(L), hc = lua_gethookcount(L);
  lua_sethook(L, nullptr, 0, 0);
  int rc = lua_pcall(L, 0, LUA_MULTRET, 0);
  lua_sethook(L, h, hm, hc);
  if (pending) lua_sethook(L, hook, LUA_MASKLINE | LUA_MASKCOUNT, 1);
  if (rc == 0) {
    lua_pushnil(L);
    while (lua_next(L, written) != 0) {
      lua_pop(L, 1);
      if (lua_type(L, -1) != LUA_TSTRING) continue;
      lua_pushvalue(L, -1);
      lua_rawget(L, scope);
      if (lua_touserdata(L, -1) == &nilmark) {
        lua_pop(L, 1);
        lua_pushnil(L);
      }
      setname(L, level, lua_tostring(L, -2));
    }
  }
  // The results (or the message) stay; the function and the tables go.
  for (int i = 0; i < 3; i++) lua_remove(L, fn);
  return rc;
}

// Loads chunk bytes as a function; 0, or the error left as a message.
int loadexpr(lua_State *L, const char *p, uint32_t n) {
  return rt_loadbytes(L, p, n, "=(expression)");
}

// ---- requests -----------------------------------------------------------------------

void stack(lua_State *L, uint32_t id) {
  reply(id);
  uint32_t at = out.n, n = 0;
  hc_putu32(&out, 0);
  lua_Debug ar;
  for (int level = base; lua_getstack(L, level, &ar) != 0 && n < 200; level++, n++) {
    lua_getinfo(L, "Snl", &ar);
    char name[96];
    if (ar.name)
      snprintf(name, sizeof name, "%s", ar.name);
    else if (*ar.what == 'm')
      snprintf(name, sizeof name, "main chunk");
    else if (*ar.what == 'C')
      snprintf(name, sizeof name, "?");
    else
      snprintf(name, sizeof name, "function <%s:%d>", ar.short_src, ar.linedefined);
    hc_putcstr(&out, name);
    hc_putcstr(&out, *ar.what == 'C' ? "" : basename(ar.source));
    hc_putu32(&out, ar.currentline > 0 ? uint32_t(ar.currentline) : 0);
  }
  memcpy(out.b + at, &n, 4);  // little-endian host
  hc_send(out.b, out.n);
}

// One entry of a variables list: its name, and its value in a work table.
struct entry {
  int cls;  // 0 number keys, 1 string keys, 2 others
  double num;
  std::string name;
  int slot;  // index of the value in the work table
};

bool before(const entry &a, const entry &b) {
  if (a.cls != b.cls) return a.cls < b.cls;
  if (a.cls == 0 && a.num != b.num) return a.num < b.num;
  return a.name < b.name;
}

// The entries of the table at t into work (value) and list (name).
void tableentries(lua_State *L, int t, int work, std::vector<entry> &list) {
  lua_pushnil(L);
  while (lua_next(L, t) != 0 && list.size() < 100000) {
    entry e{2, 0, "", int(list.size()) + 1};
    int kt = lua_type(L, -2);
    if (kt == LUA_TNUMBER) {
      e.cls = 0;
      e.num = lua_tonumber(L, -2);
    } else if (kt == LUA_TSTRING) {
      e.cls = 1;
    }
    fmtkey(L, -2, e.name);
    lua_rawseti(L, work, e.slot);
    list.push_back(e);
  }
}

void addentry(lua_State *L, int work, std::vector<entry> &list, const char *name) {
  entry e{1, 0, name, int(list.size()) + 1};
  lua_rawseti(L, work, e.slot);
  list.push_back(e);
}

// The device's state as a scope, in device terms.
void deviceentries(lua_State *L, int work, std::vector<entry> &list) {
  lua_pushstring(L, drawmode == BUFFERED ? "buffered" : "direct");
  addentry(L, work, list, "mode");
  lua_pushboolean(L, greymode);
  addentry(L, work, list, "grey");
  lua_pushnumber(L, pixplat::mem[FP_LIN(0x0040, 0x00E5)]);
  addentry(L, work, list, "contrast");
  lua_pushnumber(L, lua_Number(devroom()));
  addentry(L, work, list, "heap room");
  lua_pushnumber(L, lua_Number(heapused()));
  addentry(L, work, list, "heap used");
  lua_pushnumber(L, lua_Number(heappeak()));
  addentry(L, work, list, "heap peak");
  for (uint8_t n = 1; n <= 5; n++) {
    size_t len;
    const uint8_t *b = slotbytes(n, &len);
    char name[16];
    snprintf(name, sizeof name, "sprite slot %u", unsigned(n));
    if (b)
      lua_pushlstring(L, reinterpret_cast<const char *>(b), len);
    else
      lua_pushnil(L);
    addentry(L, work, list, name);
  }
  lua_pushnumber(L, lua_Number(pixplat::now / 1000000u));
  addentry(L, work, list, "time ms");
}

void vars(lua_State *L, uint32_t id, hcin *r) {
  int level = base + int(hc_getu32(r));
  uint32_t ref = hc_getu32(r), start = hc_getu32(r), count = hc_getu32(r);
  int top = lua_gettop(L);
  lua_newtable(L);
  int work = top + 1;
  std::vector<entry> list;
  if (ref == DBG_REF_LOCALS || ref == DBG_REF_UPVALUES) {
    eachname(L, level, ref == DBG_REF_UPVALUES,
             [&](const char *name) { addentry(L, work, list, name); });
  } else if (ref == DBG_REF_GLOBALS || ref >= DBG_REF_TABLE) {
    if (ref == DBG_REF_GLOBALS)
      pushglobals(L, level);
    else
      pushref(L, ref);
    if (lua_istable(L, -1)) tableentries(L, lua_gettop(L), work, list);
    lua_pop(L, 1);
    std::stable_sort(list.begin(), list.end(), before);
  } else if (ref == DBG_REF_DEVICE) {
    deviceentries(L, work, list);
  } else {
    lua_settop(L, top);
    replyerr(id, "no such variables");
    return;
  }
  reply(id);
  uint32_t total = uint32_t(list.size());
  if (start > total) start = total;
  if (count == 0 || count > total - start) count = total - start;
  hc_putu32(&out, total);
  uint32_t at = out.n, n = 0;
  hc_putu32(&out, 0);
  for (uint32_t i = start; i < start + count && !out.full; i++, n++) {
    hc_putstr(&out, list[i].name.data(), list[i].name.size());
    lua_rawgeti(L, work, list[i].slot);
    putvalue(L, -1, 1);
    lua_pop(L, 1);
  }
  memcpy(out.b + at, &n, 4);
  lua_settop(L, top);
  hc_send(out.b, out.n);
}

void eval(lua_State *L, uint32_t id, hcin *r, bool longform) {
  int level = base + int(hc_getu32(r));
  uint32_t n;
  const char *chunk = hc_getstr(r, &n);
  int top = lua_gettop(L);
  if (r->bad || loadexpr(L, chunk, n) != 0 || runinframe(L, level) != 0) {
    const char *msg = lua_isstring(L, -1) ? lua_tostring(L, -1) : "cannot evaluate";
    replyerr(id, msg);
    lua_settop(L, top);
    return;
  }
  reply(id);
  if (lua_gettop(L) == top) lua_pushnil(L);
  putvalue(L, top + 1, longform ? 4 : 1);
  lua_settop(L, top);
  hc_send(out.b, out.n);
}

// Sets the entry named key (as DBG_VARS names it) of the table or scope ref.
void setref(lua_State *L, uint32_t id, hcin *r) {
  int level = base + int(hc_getu32(r));
  uint32_t ref = hc_getu32(r), kn, n;
  const char *key = hc_getstr(r, &kn);
  const char *chunk = hc_getstr(r, &n);
  std::string k(key, kn);
  int top = lua_gettop(L);
  if (r->bad || loadexpr(L, chunk, n) != 0 || runinframe(L, level) != 0) {
    replyerr(id, lua_isstring(L, -1) ? lua_tostring(L, -1) : "cannot evaluate");
    lua_settop(L, top);
    return;
  }
  lua_settop(L, top + 1);  // the first result
  int val = top + 1;
  bool done = false;
  if (ref == DBG_REF_LOCALS || ref == DBG_REF_UPVALUES) {
    lua_pushvalue(L, val);
    setname(L, level, k.c_str());
    done = true;
  } else if (ref == DBG_REF_GLOBALS || ref >= DBG_REF_TABLE) {
    if (ref == DBG_REF_GLOBALS)
      pushglobals(L, level);
    else
      pushref(L, ref);
    int t = lua_gettop(L);
    if (lua_istable(L, t)) {
      lua_pushnil(L);
      while (!done && lua_next(L, t) != 0) {
        lua_pop(L, 1);
        std::string name;
        fmtkey(L, -1, name);
        if (name == k) {
          lua_pushvalue(L, -1);
          lua_pushvalue(L, val);
          lua_settable(L, t);
          done = true;
          lua_pop(L, 1);
        }
      }
    }
  }
  if (!done) {
    replyerr(id, "no such variable");
  } else {
    reply(id);
    putvalue(L, val, 1);
    hc_send(out.b, out.n);
  }
  lua_settop(L, top);
}

void setbreaks(lua_State *L, hcin *r) {
  for (int i = 0; i < nbreaks; i++) {
    luaL_unref(L, LUA_REGISTRYINDEX, breaks[i].cond);
    luaL_unref(L, LUA_REGISTRYINDEX, breaks[i].log);
  }
  nbreaks = 0;
  memset(marks, 0, sizeof marks);
  uint32_t n = hc_getu32(r);
  for (uint32_t i = 0; i < n && !r->bad && nbreaks < MAXBREAKS; i++) {
    breakpt &b = breaks[nbreaks];
    b.id = hc_getu32(r);
    uint32_t fl;
    const char *file = hc_getstr(r, &fl);
    b.line = hc_getu32(r);
    b.hitop = hc_getu8(r);
    b.hitn = hc_getu32(r);
    b.hits = 0;
    b.cond = b.log = LUA_NOREF;
    uint32_t cl, ll;
    const char *cond = hc_getstr(r, &cl);
    const char *log = hc_getstr(r, &ll);
    if (r->bad || fl >= MAXFILE) break;
    memcpy(b.file, file, fl);
    b.file[fl] = 0;
    if (cl && loadexpr(L, cond, cl) == 0)
      b.cond = luaL_ref(L, LUA_REGISTRYINDEX);
    else if (cl)
      lua_pop(L, 1);
    if (ll && loadexpr(L, log, ll) == 0)
      b.log = luaL_ref(L, LUA_REGISTRYINDEX);
    else if (ll)
      lua_pop(L, 1);
    marks[(b.line % LINEBITS) / 8] |= uint8_t(1u << (b.line % 8));
    nbreaks++;
  }
}

// One request outside a stop (DBG_BREAKS, DBG_PAUSE); others are refused.
void request(lua_State *L, const uint8_t *p, int n, bool stopped, stepmode *go) {
  if (n < 6 || p[0] != HC_DEBUG) return;
  hcin r = hc_reader(p + 1, uint32_t(n - 1));
  uint32_t id = hc_getu32(&r);
  uint8_t op = hc_getu8(&r);
  switch (op & 0x7F) {
    case DBG_BREAKS:
      setbreaks(L, &r);
      return;
    case DBG_PAUSE:
      pausereq = true;
      return;
    default:
      break;
  }
  if (!stopped) {
    if (op != DBG_CONTINUE && op != DBG_STEP && op != DBG_NEXT && op != DBG_FINISH)
      replyerr(id, "the script is running");
    return;
  }
  switch (op & 0x7F) {
    case DBG_CONTINUE:
      *go = RUN;
      return;
    case DBG_STEP:
      *go = STEP;
      return;
    case DBG_NEXT:
      *go = NEXT;
      return;
    case DBG_FINISH:
      *go = FINISH;
      return;
    case DBG_STACK:
      stack(L, id);
      return;
    case DBG_VARS:
      vars(L, id, &r);
      return;
    case DBG_EVAL:
      eval(L, id, &r, (op & DBG_EVAL_LONG) != 0);
      return;
    case DBG_SETREF:
      setref(L, id, &r);
      return;
    default:
      replyerr(id, "unknown request");
      return;
  }
}

// The packets that came while the script ran.
void drain(lua_State *L) {
  pending = 0;
  int n;
  while ((n = hc_recv(in, sizeof in, false)) > 0) request(L, in, n, false, nullptr);
  if (n < 0) attached = false;
}

// Stops at frame level lv: says so, then answers requests until one lets
// the script go on. Returns how it goes on.
stepmode stop(lua_State *L, int lv, uint8_t why, uint32_t bp, const char *text) {
  base = lv;
  pausereq = false;
  lua_newtable(L);
  refs = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_Debug ar;
  const char *file = "";
  int line = 0;
  if (lua_getstack(L, lv, &ar) != 0) {
    lua_getinfo(L, "Sl", &ar);
    file = basename(ar.source);
    line = ar.currentline;
  }
  hc_begin(&out, HC_STOP);
  hc_putu8(&out, why);
  hc_putu32(&out, bp);
  hc_putcstr(&out, file);
  hc_putu32(&out, line > 0 ? uint32_t(line) : 0);
  hc_putcstr(&out, text ? text : "");
  hc_send(out.b, out.n);
  hc_hold(true);  // device time stands still until the script goes on
  stepmode go = RUN;
  bool going = false;
  while (!going) {
    int n = hc_recv(in, sizeof in, true);
    if (n < 0) {
      attached = false;
      break;
    }
    go = RUN;
    uint8_t op = n >= 6 ? in[5] : 0;
    request(L, in, n, true, &go);
    going = in[0] == HC_DEBUG &&
            (op == DBG_CONTINUE || op == DBG_STEP || op == DBG_NEXT || op == DBG_FINISH);
  }
  hc_hold(false);
  luaL_unref(L, LUA_REGISTRYINDEX, refs);
  refs = LUA_NOREF;
  return go;
}

// Whether breakpoint b, reached, stops: its condition, then its hit count;
// a log point says its values and never stops.
bool takes(lua_State *L, breakpt &b) {
  int top = lua_gettop(L);
  if (b.cond != LUA_NOREF) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, b.cond);
    bool yes = runinframe(L, 0) == 0 && lua_gettop(L) > top && lua_toboolean(L, top + 1);
    lua_settop(L, top);
    if (!yes) return false;
  }
  b.hits++;
  bool hit = b.hitop == DBG_HIT_ANY || (b.hitop == DBG_HIT_EQ && b.hits == b.hitn) ||
             (b.hitop == DBG_HIT_GE && b.hits >= b.hitn) ||
             (b.hitop == DBG_HIT_MOD && b.hitn && b.hits % b.hitn == 0);
  if (!hit) return false;
  if (b.log == LUA_NOREF) return true;
  lua_rawgeti(L, LUA_REGISTRYINDEX, b.log);
  int rc = runinframe(L, 0);
  hc_begin(&out, HC_LOG);
  hc_putu32(&out, b.id);
  int n = lua_gettop(L) - top;
  if (rc != 0) {
    hc_putu32(&out, 1);
    hc_putcstr(&out, lua_isstring(L, -1) ? lua_tostring(L, -1) : "?");
  } else {
    hc_putu32(&out, uint32_t(n));
    for (int i = 1; i <= n; i++) {
      std::string v;
      if (lua_type(L, top + i) == LUA_TSTRING)
        v = lua_tostring(L, top + i);
      else
        fmt(L, top + i, 1, v);
      hc_putstr(&out, v.data(), v.size());
    }
  }
  hc_send(out.b, out.n);
  lua_settop(L, top);
  return false;
}

// The breakpoint at this line that stops, or null.
breakpt *breakat(lua_State *L, lua_Debug *ar) {
  uint32_t line = uint32_t(ar->currentline);
  if (!(marks[(line % LINEBITS) / 8] & (1u << (line % 8)))) return nullptr;
  lua_getinfo(L, "S", ar);
  const char *file = basename(ar->source);
  for (int i = 0; i < nbreaks; i++) {
    breakpt &b = breaks[i];
    if (b.line == line && strcmp(b.file, file) == 0 && takes(L, b)) return &b;
  }
  return nullptr;
}

void goon(lua_State *L, stepmode go) {
  mode = go;
  if (go != RUN) stepdepth = depth(L);
  sethook();
}

void hook(lua_State *L, lua_Debug *ar) {
  if (pending) {
    drain(L);
    sethook();
  }
  if (!attached) return;
  if (ar->event == LUA_HOOKCOUNT) {
    lua_getinfo(L, "l", ar);
    if (!pausereq || ar->currentline <= 0) return;
    goon(L, stop(L, 0, HC_WHY_PAUSE, 0, nullptr));
    return;
  }
  if (ar->event != LUA_HOOKLINE) return;
  if (breakpt *b = breakat(L, ar)) {
    goon(L, stop(L, 0, HC_WHY_BREAK, b->id, nullptr));
    return;
  }
  if (pausereq) {
    goon(L, stop(L, 0, HC_WHY_PAUSE, 0, nullptr));
    return;
  }
  if (mode == RUN) return;
  int d = depth(L);
  if (mode == STEP || (mode == NEXT && d <= stepdepth) || (mode == FINISH && d < stepdepth))
    goon(L, stop(L, 0, HC_WHY_STEP, 0, nullptr));
}

}  // namespace

bool dbg_begin(lua_State *L) {
  int n;
  while ((n = hc_recv(in, sizeof in, false)) > 0) {
    if (in[0] == HC_ATTACH && n >= 2) {
      attached = true;
      attflags = in[1];
    } else if (attached) {
      request(L, in, n, false, nullptr);
    }
  }
  if (!attached) return false;
  dL = L;
  hc_notify(onarrive);
  sethook();
  return true;
}

bool dbg_stoperrors() { return attached && (attflags & HC_ATT_STOPERR) != 0; }

int dbg_onerror(lua_State *L) {
  if (!attached) return 1;
  // The erring frame: the first Lua frame above this handler.
  lua_Debug ar;
  int lv = 1;
  while (lua_getstack(L, lv, &ar) != 0) {
    lua_getinfo(L, "S", &ar);
    if (*ar.what != 'C') break;
    lv++;
  }
  const char *msg = lua_isstring(L, 1) ? lua_tostring(L, 1) : "(error object is not a string)";
  std::string text = msg;
  mode = RUN;
  stop(L, lv, HC_WHY_ERROR, 0, text.c_str());
  mode = RUN;
  lua_settop(L, 1);
  return 1;
}

void dbg_end(lua_State *L) {
  if (!dL) return;
  lua_sethook(L, nullptr, 0, 0);
  attached = false;
  dL = nullptr;
}
