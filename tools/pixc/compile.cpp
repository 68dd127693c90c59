// compile.cpp: pixc's compiler as a library (see compile.h).
//
// The source is compiled by the host build of Lua (same numbers and the
// same arithmetic as the runtime, so constants fold alike) and written in
// the device's layout.  The source name is the file's base name, so a
// chunk's bytes and its errors are the same wherever it was compiled.
#include "tools/pixc/compile.h"

#include "tools/pixc/chunkwrite.h"
#include "tools/pixc/lint.h"
#include "tools/pixc/listing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string sourcename(const char *path) {
  const char *base = std::strrchr(path, '/');
  return std::string("@") + (base != nullptr ? base + 1 : path);
}

std::string listingof(const Proto *f) {
  char *text = nullptr;
  size_t len = 0;
  std::FILE *m = open_memstream(&text, &len);
  if (m == nullptr) return "";
  listfunction(m, f);
  std::fclose(m);
  std::string s(text, len);
  std::free(text);
  return s;
}

// What follows the load of the main function on top of L's stack: the
// warnings, the chunk with source name SOURCE unless STRIP, the listing;
// messages name the file as SHOWN. L is closed.
compiled finish(lua_State *L, const std::string &shown, const std::string &source, bool strip,
                bool list) {
  compiled c;
  const Proto *main = clvalue(L->top - 1)->l.p;
  for (const lintwarning &w : lintchunk(main))
    c.warnings.push_back(shown + ":" + std::to_string(w.line) + ": warning: " + w.text);
  std::string err;
  c.ok = writechunk(main, strip ? nullptr : source.c_str(), c.chunk, err);
  if (!c.ok) {
    c.error = shown + ": " + err;
    c.chunk.clear();
  } else if (list) {
    c.listing = listingof(main);
  }
  lua_close(L);
  return c;
}

// The load's error as Lua gives it; L is closed.
compiled failed(lua_State *L) {
  compiled c;
  const char *msg = lua_tostring(L, -1);
  c.error = msg != nullptr ? msg : "cannot compile";
  lua_close(L);
  return c;
}

compiled nomemory() {
  compiled c;
  c.error = "not enough memory";
  return c;
}

void addlines(const Proto *f, std::vector<int> &lines) {
  for (int i = 0; i < f->sizelineinfo; i++) lines.push_back(f->lineinfo[i]);
  for (int i = 0; i < f->sizep; i++) addlines(f->p[i], lines);
}

}  // namespace

compiled compilefile(const char *path, bool strip, bool list) {
  lua_State *L = luaL_newstate();
  if (L == nullptr) return nomemory();
  if (luaL_loadfile(L, path) != 0) return failed(L);
  return finish(L, path, sourcename(path), strip, list);
}

compiled compilestdin(const std::string &bytes, bool strip, bool list) {
  lua_State *L = luaL_newstate();
  if (L == nullptr) return nomemory();
  std::string text = bytes;
  size_t eol = text.find('\n');
  if (!text.empty() && text[0] == '#') text.erase(0, eol == std::string::npos ? text.size() : eol);
  if (luaL_loadbuffer(L, text.data(), text.size(), "=stdin") != 0) return failed(L);
  return finish(L, "stdin", "=stdin", strip, list);
}

compiled compiletext(const std::string &text, const char *name) {
  compiled c;
  lua_State *L = luaL_newstate();
  if (L == nullptr) {
    c.error = "not enough memory";
    return c;
  }
  if (luaL_loadbuffer(L, text.data(), text.size(), name) != 0) {
    const char *msg = lua_tostring(L, -1);
    c.error = msg != nullptr ? msg : "cannot compile";
  } else {
    std::string err;
    c.ok = writechunk(clvalue(L->top - 1)->l.p, name, c.chunk, err);
    if (!c.ok) c.error = err;
  }
  lua_close(L);
  return c;
}

std::vector<int> codelines(const char *path) {
  std::vector<int> lines;
  lua_State *L = luaL_newstate();
  if (L == nullptr) return lines;
  if (luaL_loadfile(L, path) == 0) addlines(clvalue(L->top - 1)->l.p, lines);
  lua_close(L);
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}
