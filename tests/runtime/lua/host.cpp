// host.cpp: the test-only host.
#include "tests/runtime/lua/host.h"

#include "fuzz/chunkrun.h"

#include "runtime/lua/envlib.h"
#include "runtime/lua/pixnum.h"
#include "runtime/lua/luaapi.h"

extern "C" {
#include "lualib.h"
}

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Valid only for states made by newstate, whose allocator data is a heapbudget.
heapbudget *budgetof(lua_State *L) {
  void *ud;
  lua_getallocf(L, &ud);
  return static_cast<heapbudget *>(ud);
}

std::string printout;  // what the samples printed

void append(std::string &out, lua_State *L, int i) {
  size_t n;
  // The type test comes first because lua_tolstring gives null for other kinds. The length is
  // kept, so strings holding zero bytes come through whole.
  if (lua_type(L, i) == LUA_TNUMBER || lua_type(L, i) == LUA_TSTRING) {
    const char *s = lua_tolstring(L, i, &n);  // numbers: "%g"
    out.append(s, n);
  } else if (lua_isnil(L, i)) {
    out += "nil";
  } else if (lua_type(L, i) == LUA_TBOOLEAN) {
    out += lua_toboolean(L, i) ? "true" : "false";
  } else {
    out += luaL_typename(L, i);
  }
}

// Test-only: print and io.write of the sample programs.
int testprint(lua_State *L) {
  for (int i = 1; i <= lua_gettop(L); i++) {
    if (i > 1) printout += '\t';
    append(printout, L, i);
  }
  printout += '\n';
  return 0;
}

int testwrite(lua_State *L) {
  for (int i = 1; i <= lua_gettop(L); i++) append(printout, L, i);
  return 0;
}

// Test-only: string.format for the conversions the samples use
// (%d, %g, %e with flags and precision), numbers passed as C doubles.
int testformat(lua_State *L) {
  const char *f = luaL_checkstring(L, 1);
  std::string r;
  int arg = 2;
  while (*f != 0) {
    if (*f != '%') {
      r += *f++;
      continue;
    }
    std::string directive = "%";
    for (f++; *f != 0 && std::strchr("0123456789.-+ #", *f) != nullptr; f++) directive += *f;
    // A format that ends inside a directive is treated as "%%" and writes one percent sign, taking
    // no argument.
    char conv = *f != 0 ? *f++ : '%';
    char buf[64];
    if (conv == 'd')
      std::snprintf(buf, sizeof buf, (directive + "d").c_str(),
                    int(pix_toint32(luaL_checknumber(L, arg++))));
    else if (conv == '%')
      std::snprintf(buf, sizeof buf, "%%");
    else
      std::snprintf(buf, sizeof buf, (directive + conv).c_str(),
                    double(luaL_checknumber(L, arg++)));
    r += buf;
  }
  lua_pushlstring(L, r.data(), r.size());
  return 1;
}

// Test-only: Lua's own coroutine table, taken from the stock base opener;
// every other global that opener makes is removed again.
void opencoroutine(lua_State *L) {
  lua_pushcfunction(L, luaopen_base);
  // Asking for no results drops whatever the opener returns, so the stack is level again before
  // the walk.
  lua_call(L, 0, 0);
  lua_pushnil(L);
  while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
    // Only the value is popped: lua_next needs the key to go on from.
    lua_pop(L, 1);
    const char *k = lua_tostring(L, -1);
    if (std::strcmp(k, "table") != 0 && std::strcmp(k, "lib") != 0 &&
        std::strcmp(k, "coroutine") != 0) {
      // lua_rawset consumes the copy and leaves the original key for lua_next. Setting an existing
      // field to nil is allowed during a walk; adding a new one is not.
      lua_pushvalue(L, -1);
      lua_pushnil(L);
      lua_rawset(L, LUA_GLOBALSINDEX);
    }
  }
}

void opensamples(lua_State *L) {
  // This must come first, since its sweep would remove print, io and string if they were already
  // set.
  opencoroutine(L);
  lua_register(L, "print", testprint);
  lua_newtable(L);
  lua_pushcfunction(L, testwrite);
  lua_setfield(L, -2, "write");
  lua_setglobal(L, "io");
  lua_newtable(L);
  lua_pushcfunction(L, testformat);
  lua_setfield(L, -2, "format");
  lua_setglobal(L, "string");
}

}  // namespace

lua_State *newstate(size_t limit) {
  // The budget lives on the heap because the allocator uses it for as long as the state exists;
  // closestate deletes it.
  heapbudget *b = new heapbudget;
  b->limit = limit;
  lua_State *L = lua_newstate(heapbounded, b);
  if (L == nullptr) {
    delete b;
    return nullptr;
  }
  rt_opentable(L);
  rt_openlib(L);
  // Drops what the openers left, so that run can count a chunk's results from index 1.
  lua_settop(L, 0);
  return L;
}

void closestate(lua_State *L) {
  // Fetched before lua_close, after which L is gone, and deleted last, because closing still frees
  // blocks through the allocator.
  heapbudget *b = budgetof(L);
  lua_close(L);
  delete b;
}

int load(lua_State *L, const std::string &chunk, const char *name) {
  return rt_loadbytes(L, chunk.data(), chunk.size(), name);
}

void setlimit(lua_State *L, size_t limit) { budgetof(L)->limit = limit; }
size_t inuse(lua_State *L) { return budgetof(L)->used; }
const std::string &printed() { return printout; }

outcome run(const std::string &chunk, const char *name, bool samples) {
  lua_State *L = newstate();
  printout.clear();
  if (samples) opensamples(L);
  outcome o{load(L, chunk, name), ""};
  // The call removes the function and leaves just its results: for "return 55, 5" the top is 2 and
  // the value becomes "55,5".
  if (o.status == 0) o.status = lua_pcall(L, 0, LUA_MULTRET, 0);
  if (o.status != 0) {
    // lua_isstring also accepts numbers, so an error value of 42 reads "42", while a table or nil
    // gives the fixed text.
    o.value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no message)";
  } else {
    for (int i = 1; i <= lua_gettop(L); i++) {
      if (i > 1) o.value += ',';
      append(o.value, L, i);
    }
  }
  closestate(L);
  return o;
}
