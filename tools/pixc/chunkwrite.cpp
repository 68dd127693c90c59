// chunkwrite.cpp: the writer of the device's precompiled chunks.
//
// The host compiler's Proto holds this VM's int width and excess; the
// chunk holds the device's (runtime/lua/chunklayout.h).  Source names,
// line info, local and upvalue names are left out; the lines a function
// starts and ends at are kept.  Every field is checked against what the
// layout can hold before it is written.
#include "tools/pixc/chunkwrite.h"

#include "runtime/lua/chunklayout.h"

#include <cstdio>
#include <cstring>

namespace {

struct writer {
  std::vector<uint8_t> &out;
  std::string &err;
  const Proto *f;  // the function being written, for messages
};

bool refuse(writer &w, const char *fmt, long value) {
  char what[96], where[48];
  std::snprintf(what, sizeof what, fmt, value);
  if (w.f->linedefined == 0)
    std::snprintf(where, sizeof where, "main function");
  else
    std::snprintf(where, sizeof where, "function at line %d", w.f->linedefined);
  w.err = std::string(where) + ": " + what;
  return false;
}

void putbyte(writer &w, unsigned b) { w.out.push_back(uint8_t(b)); }

void putsize(writer &w, unsigned n) {
  putbyte(w, n & 0xff);
  putbyte(w, n >> 8 & 0xff);
}

void putword(writer &w, uint32_t u) {
  for (int i = 0; i < 4; i++) putbyte(w, u >> 8 * i & 0xff);
}

bool putint(writer &w, int x, const char *what) {
  if (x < 0 || x > chunkmaxint) return refuse(w, what, x);
  putsize(w, unsigned(x));
  return true;
}

bool putstring(writer &w, const TString *s) {
  size_t len = s->tsv.len;
  if (len > size_t(chunkmaxstring)) return refuse(w, "a string of %ld bytes, past 65534", long(len));
  putsize(w, unsigned(len + 1));
  const uint8_t *b = reinterpret_cast<const uint8_t *>(getstr(s));
  w.out.insert(w.out.end(), b, b + len + 1);
  return true;
}

// Instructions with the signed operand re-based to the chunk's excess;
// the word after a SETLIST with C = 0 is a count and is written as it is.
bool putcode(writer &w) {
  const Proto *f = w.f;
  if (!putint(w, f->sizecode, "%ld instructions, past 32767")) return false;
  for (int pc = 0; pc < f->sizecode; pc++) {
    Instruction i = f->code[pc];
    OpCode op = GET_OPCODE(i);
    if (op == OP_SETLIST && GETARG_C(i) == 0 && pc + 1 < f->sizecode) {
      putword(w, i);
      putword(w, f->code[++pc]);
      continue;
    }
    if (getOpMode(op) == iAsBx) {
      int s = GETARG_sBx(i);
      if (s < -chunkmaxarg || s > chunkmaxarg) return refuse(w, "a jump of %ld, past -32765..32765", s);
      SETARG_Bx(i, unsigned(s + chunkexcess));
    }
    putword(w, i);
  }
  return true;
}

bool putconstant(writer &w, const TValue *o) {
  putbyte(w, unsigned(ttype(o)));
  switch (ttype(o)) {
    case LUA_TNIL:
      return true;
    case LUA_TBOOLEAN:
      putbyte(w, bvalue(o) ? 1 : 0);
      return true;
    case LUA_TNUMBER: {
      float n = nvalue(o);
      uint32_t u;
      static_assert(sizeof n == sizeof u);
      std::memcpy(&u, &n, sizeof u);
      putword(w, u);
      return true;
    }
    case LUA_TSTRING:
      return putstring(w, rawtsvalue(o));
    default:
      return refuse(w, "a constant of type %ld", ttype(o));
  }
}

bool putfunction(writer &w, const Proto *f) {
  w.f = f;
  if (f->maxstacksize > chunkmaxstack) return refuse(w, "a stack of %ld, past 250", f->maxstacksize);
  if (f->sizek > chunkmaxarg + 1) return refuse(w, "constant index %ld, past 32765", f->sizek - 1);
  if (f->sizep > chunkmaxarg + 1) return refuse(w, "function index %ld, past 32765", f->sizep - 1);
  putsize(w, 0);  // no source name
  if (!putint(w, f->linedefined, "line %ld, past 32767") ||
      !putint(w, f->lastlinedefined, "line %ld, past 32767"))
    return false;
  putbyte(w, f->nups);
  putbyte(w, f->numparams);
  putbyte(w, f->is_vararg);
  putbyte(w, f->maxstacksize);
  if (!putcode(w)) return false;
  putsize(w, unsigned(f->sizek));
  for (int i = 0; i < f->sizek; i++)
    if (!putconstant(w, &f->k[i])) return false;
  putsize(w, unsigned(f->sizep));
  for (int i = 0; i < f->sizep; i++) {
    if (!putfunction(w, f->p[i])) return false;
    w.f = f;
  }
  putsize(w, 0);  // line info
  putsize(w, 0);  // local names
  putsize(w, 0);  // upvalue names
  return true;
}

}  // namespace

bool writechunk(const Proto *f, std::vector<uint8_t> &out, std::string &err) {
  writer w{out, err, f};
  out.insert(out.end(), chunkheader, chunkheader + sizeof chunkheader);
  return putfunction(w, f);
}
