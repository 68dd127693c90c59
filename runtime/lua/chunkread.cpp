// chunkread.cpp: the reader of the device's precompiled chunks.
//
// lua_load hands every chunk here (the runtime VM has no parser).  The
// chunk is read field by field in the device's layout (chunklayout.h) and
// converted to what this VM holds: its own int width and its own excess
// for signed operands.  Every function record is checked by Lua's code
// verifier before the chunk may run.
extern "C" {
#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lmem.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstring.h"
#include "lundump.h"
#include "lzio.h"
}

#include "runtime/lua/chunklayout.h"
#include "runtime/lua/codecheck.h"
#include "runtime/lua/pixnum.h"

#include <cstring>

namespace {

struct loadstate {
  lua_State *L;
  ZIO *Z;
  Mbuffer *b;
  const char *name;
};

// Raises the loader's error; does not return.
void fail(loadstate *S, const char *why) {
  luaO_pushfstring(S->L, "%s: %s in precompiled chunk", S->name, why);
  luaD_throw(S->L, LUA_ERRSYNTAX);
}

void readblock(loadstate *S, void *b, size_t n) {
  if (luaZ_read(S->Z, b, n) != 0) fail(S, "unexpected end");
}

uint8_t readbyte(loadstate *S) {
  uint8_t c;
  readblock(S, &c, 1);
  return c;
}

uint16_t readsize(loadstate *S) {
  uint8_t b[2];
  readblock(S, b, 2);
  return uint16_t(b[0] | b[1] << 8);
}

uint32_t readword(loadstate *S) {
  uint8_t b[4];
  readblock(S, b, 4);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// An int field: counts, lines, program counters; never negative.
int readint(loadstate *S) {
  int x = pix_sign16(readsize(S));
  if (x < 0) fail(S, "bad integer");
  return x;
}

lua_Number readnumber(loadstate *S) {
  uint32_t u = readword(S);
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// n counts the stored terminating zero; n = 0 is an absent string.
TString *readstring(loadstate *S) {
  size_t n = readsize(S);
  if (n == 0) return nullptr;
  char *s = luaZ_openspace(S->L, S->b, n);
  readblock(S, s, n);
  return luaS_newlstr(S->L, s, n - 1);
}

void readcode(loadstate *S, Proto *f) {
  int n = readint(S);
  f->code = luaM_newvector(S->L, n, Instruction);
  f->sizecode = n;
  for (int i = 0; i < n; i++) f->code[i] = readword(S);
}

Proto *readfunction(loadstate *S, TString *parent);

void readconstants(loadstate *S, Proto *f) {
  int n = readint(S);
  f->k = luaM_newvector(S->L, n, TValue);
  f->sizek = n;
  for (int i = 0; i < n; i++) setnilvalue(&f->k[i]);
  for (int i = 0; i < n; i++) {
    TValue *o = &f->k[i];
    switch (readbyte(S)) {
      case LUA_TNIL:
        break;
      case LUA_TBOOLEAN:
        setbvalue(o, readbyte(S) != 0);
        break;
      case LUA_TNUMBER:
        setnvalue(o, readnumber(S));
        break;
      case LUA_TSTRING: {
        // An absent string (length field 0) is no value a constant can
        // hold: refused as the code checks refused it before.
        TString *s = readstring(S);
        if (s == nullptr) fail(S, "bad code");
        setsvalue2n(S->L, o, s);
        break;
      }
      default:
        fail(S, "bad constant");
    }
  }
  n = readint(S);
  f->p = luaM_newvector(S->L, n, Proto *);
  f->sizep = n;
  for (int i = 0; i < n; i++) f->p[i] = nullptr;
  for (int i = 0; i < n; i++) f->p[i] = readfunction(S, f->source);
}

void readdebug(loadstate *S, Proto *f) {
  int n = readint(S);
  f->lineinfo = luaM_newvector(S->L, n, int);
  f->sizelineinfo = n;
  for (int i = 0; i < n; i++) f->lineinfo[i] = readint(S);
  n = readint(S);
  f->locvars = luaM_newvector(S->L, n, LocVar);
  f->sizelocvars = n;
  for (int i = 0; i < n; i++) f->locvars[i].varname = nullptr;
  for (int i = 0; i < n; i++) {
    f->locvars[i].varname = readstring(S);
    f->locvars[i].startpc = readint(S);
    f->locvars[i].endpc = readint(S);
  }
  n = readint(S);
  f->upvalues = luaM_newvector(S->L, n, TString *);
  f->sizeupvalues = n;
  for (int i = 0; i < n; i++) f->upvalues[i] = nullptr;
  for (int i = 0; i < n; i++) f->upvalues[i] = readstring(S);
}

// Re-bases every signed operand from the chunk's excess to this VM's, and
// makes every LOADBOOL's C 0 or 1: the VM skips the next instruction for
// any C but 0, while Lua's checks look at the skip only when C is 1, so a
// larger C would skip unchecked. The word after a SETLIST with C = 0 is a
// count, not an instruction. False when an operand lies outside what the
// layout can hold.
bool rebase(Proto *f) {
  for (int pc = 0; pc < f->sizecode; pc++) {
    Instruction *i = &f->code[pc];
    OpCode op = GET_OPCODE(*i);
    if (op >= NUM_OPCODES) return false;
    if (op == OP_SETLIST && GETARG_C(*i) == 0) {
      pc++;
      continue;
    }
    if (op == OP_LOADBOOL && GETARG_C(*i) > 1) SETARG_C(*i, 1);
    if (getOpMode(op) != iAsBx) continue;
    int bx = GETARG_Bx(*i);
    if (bx > 2 * chunkexcess) return false;
    SETARG_sBx(*i, bx - chunkexcess);
  }
  return true;
}

// The one place where a function record is judged before it may run.
void verify(loadstate *S, Proto *f) {
  if (!rebase(f) || !luaG_checkcode(f) || !pix_codecheck(S->L, f)) fail(S, "bad code");
}

// One function record, anchored on the stack while it is read so the
// collector sees it; records nest at most LUAI_MAXCCALLS deep.
Proto *readfunction(loadstate *S, TString *parent) {
  lua_State *L = S->L;
  if (++L->nCcalls > LUAI_MAXCCALLS) fail(S, "code too deep");
  Proto *f = luaF_newproto(L);
  setptvalue2s(L, L->top, f);
  incr_top(L);
  f->source = readstring(S);
  if (f->source == nullptr) f->source = parent;
  f->linedefined = readint(S);
  f->lastlinedefined = readint(S);
  f->nups = readbyte(S);
  f->numparams = readbyte(S);
  f->is_vararg = readbyte(S);
  f->maxstacksize = readbyte(S);
  readcode(S, f);
  readconstants(S, f);
  readdebug(S, f);
  verify(S, f);
  L->top--;
  L->nCcalls--;
  return f;
}

// Byte by byte, so that anything that is not a chunk (a source of any
// length, even one shorter than a header) is "bad header" at its first
// differing byte; only a true header cut short is "unexpected end".
void readheader(loadstate *S) {
  for (uint8_t want : chunkheader)
    if (readbyte(S) != want) fail(S, "bad header");
}

}  // namespace

Proto *luaU_undump(lua_State *L, ZIO *Z, Mbuffer *buff, const char *name) {
  loadstate S{L, Z, buff, name};
  if (*name == '@' || *name == '=')
    S.name = name + 1;
  else if (*name == LUA_SIGNATURE[0])
    S.name = "binary string";
  readheader(&S);
  return readfunction(&S, luaS_newliteral(L, "=?"));
}
