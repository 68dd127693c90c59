// chunkwrite.cpp: the writer of the device's precompiled chunks.
//
// The host compiler's Proto holds this VM's int width and excess; the
// chunk holds the device's (runtime/lua/chunklayout.h).  With debug
// information the main function carries the source name and every
// function its line info, local and upvalue names; nested functions carry
// no source name of their own and inherit their parent's.  Stripped, all
// of that is left out and only the lines a function starts and ends at
// are kept.  Every field is checked against what the layout can hold
// before it is written.
#include "tools/pixc/chunkwrite.h"

#include "runtime/lua/chunklayout.h"

#include <cstdio>
#include <cstring>

namespace {

struct writer {
  std::vector<uint8_t> &out;
  std::string &err;
  const Proto *f;      // the function being written, for messages
  const char *source;  // the main function's source name, or null: stripped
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

bool putbytes(writer &w, const char *s, size_t len) {
  if (len > size_t(chunkmaxstring))
    return refuse(w, "a string of %ld bytes, past 65534", long(len));
  putsize(w, unsigned(len + 1));
  const uint8_t *b = reinterpret_cast<const uint8_t *>(s);
  w.out.insert(w.out.end(), b, b + len);
  putbyte(w, 0);
  return true;
}

bool putstring(writer &w, const TString *s) { return putbytes(w, getstr(s), s->tsv.len); }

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
      if (s < -chunkmaxarg || s > chunkmaxarg)
        return refuse(w, "a jump of %ld, past -32765..32765", s);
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

// Line info, local names with their pc ranges, upvalue names.
bool putdebug(writer &w) {
  const Proto *f = w.f;
  if (!putint(w, f->sizelineinfo, "%ld lines of line info, past 32767")) return false;
  for (int i = 0; i < f->sizelineinfo; i++)
    if (!putint(w, f->lineinfo[i], "line %ld, past 32767")) return false;
  if (!putint(w, f->sizelocvars, "%ld local names, past 32767")) return false;
  for (int i = 0; i < f->sizelocvars; i++) {
    const LocVar &v = f->locvars[i];
    if (!putstring(w, v.varname) || !putint(w, v.startpc, "a local's pc %ld, past 32767") ||
        !putint(w, v.endpc, "a local's pc %ld, past 32767"))
      return false;
  }
  if (!putint(w, f->sizeupvalues, "%ld upvalue names, past 32767")) return false;
  for (int i = 0; i < f->sizeupvalues; i++)
    if (!putstring(w, f->upvalues[i])) return false;
  return true;
}

bool putfunction(writer &w, const Proto *f, bool main) {
  w.f = f;
  if (f->maxstacksize > chunkmaxstack)
    return refuse(w, "a stack of %ld, past 250", f->maxstacksize);
  if (f->sizek > chunkmaxarg + 1) return refuse(w, "constant index %ld, past 32765", f->sizek - 1);
  if (f->sizep > chunkmaxarg + 1) return refuse(w, "function index %ld, past 32765", f->sizep - 1);
  if (main && w.source != nullptr) {
    if (!putbytes(w, w.source, std::strlen(w.source))) return false;
  } else {
    putsize(w, 0);  // no source name: the parent's, or "=?" for the main function
  }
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
    if (!putfunction(w, f->p[i], false)) return false;
    w.f = f;
  }
  if (w.source != nullptr) return putdebug(w);
  putsize(w, 0);  // line info
  putsize(w, 0);  // local names
  putsize(w, 0);  // upvalue names
  return true;
}

}  // namespace

bool writechunk(const Proto *f, const char *source, std::vector<uint8_t> &out, std::string &err) {
  writer w{out, err, f, source};
  out.insert(out.end(), chunkheader, chunkheader + sizeof chunkheader);
  return putfunction(w, f, true);
}
