// codecheck.cpp: the compiler's shape of code, checked before a chunk runs.
//
// What is checked, for one function (luaG_checkcode has already proved
// operands, constant indexes and jump targets in range):
//
// - Instructions.  The upvalue words after a CLOSURE and the count word
//   after a SETLIST with C = 0 are data; no jump lands on them.
// - Numeric loops.  Every FORPREP jumps forward to a FORLOOP with the same
//   A, which jumps back to the instruction after that FORPREP; each FORLOOP
//   has exactly one such FORPREP, and loops nest.  The body (from the
//   FORPREP's next instruction to the FORLOOP) is entered only through the
//   FORPREP's jump to the FORLOOP, nothing in the body writes the loop's
//   registers A to A+2, and no upvalue is open on them while the loop runs.
//   FORLOOP adds these registers' raw numbers; only FORPREP checks that
//   they are numbers.
// - Open upvalues.  A register captured by a CLOSURE stays open until a
//   CLOSE at or below it or a RETURN (a TAILCALL of a C function goes on
//   to the next instruction with them open).  No CALL or TAILCALL with
//   function slot A runs while an upvalue is open on a register at or above
//   A, nor a TFORLOOP while one is open at or above A+3: those registers
//   become the callee's frame, and an upvalue on them would let code write
//   a frame's function slot or a callee's registers.
// - Open results.  After a CALL with C = 0, a TAILCALL or a VARARG with
//   B = 0 the stack top marks the end of the results; the next instruction
//   takes its operands up to that top, so its A lies below the producer's
//   (CALL, TAILCALL, SETLIST) or at most at it (RETURN).  A TAILCALL always
//   leaves open results, so its C is 0.
// - Sizes.  NEWTABLE's size bytes and SETLIST's flush numbers stay within
//   what a chunk's ints can count: the VM decodes them in an int.
// - Names and strings.  Upvalue names are all there or none, and no name
//   or string constant is absent (a length field of 0): error messages read
//   names by upvalue and register number, and the collector marks every
//   string constant.
extern "C" {
#include "ldo.h"
#include "lopcodes.h"
}

#include "runtime/lua/codecheck.h"
#include "runtime/lua/jumps.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int TOP = 1 << 10;  // above every register: "up to the stack top"

// The working memory of one check, taken in one block.
struct work {
  const Proto *f;
  int n;             // code words
  int words;         // 64-bit words of a register set
  uint8_t *isinstr;  // 1 where an instruction starts
  int *inner;        // innermost loop whose body holds the word, or -1
  int *prep, *end;   // per loop: its FORPREP and its FORLOOP, by FORPREP
  int *parent;       // per loop: the loop around it, or -1
  int *partner;      // per word: the loop whose FORLOOP it is, or -1
  int nloops;
  uint64_t *in;  // per word: registers whose upvalue may be open
  uint8_t *reached;
  int *queue;
  uint8_t *queued;
};

// Where control may go after the instruction at pc: the count, targets in to.
int successors(const Proto *f, int pc, int to[2]) {
  bool falls;
  int k = 0, jump = pix_jump(f, pc, &falls);
  if (jump >= 0) to[k++] = jump;
  if (falls) to[k++] = pix_nextword(f, pc);
  return k;
}

// Whether the instruction may write a register in lo..hi.
bool writes(Instruction i, int lo, int hi) {
  int a = GETARG_A(i), b = GETARG_B(i), c = GETARG_C(i);
  auto hits = [lo, hi](int from, int to) { return from <= hi && lo <= to; };
  OpCode op = GET_OPCODE(i);
  switch (op) {
    case OP_LOADNIL:
      return b < a ? hits(b, b) : hits(a, b);
    case OP_SELF:
      return hits(a, a + 1);
    case OP_CONCAT:  // concatenates in place over B..C
      return hits(a, a) || hits(b, c);
    case OP_CALL:
    case OP_TAILCALL:  // the callee's frame starts at A
      return hits(a, TOP);
    case OP_TFORLOOP:
      return hits(a + 2, TOP);
    case OP_VARARG:
      return b == 0 ? hits(a, TOP) : hits(a, a + b - 2);
    case OP_FORLOOP:
      return hits(a, a) || hits(a + 3, a + 3);
    case OP_TEST:  // marked as setting A for the debugger; it only reads it
      return false;
    default:
      return testAMode(op) && hits(a, a);
  }
}

// ---- register sets ----------------------------------------------------------

uint64_t *setof(work &w, int pc) { return w.in + size_t(pc) * size_t(w.words); }

void addreg(uint64_t *s, int r) { s[r >> 6] |= uint64_t(1) << (r & 63); }

bool anyin(const work &w, const uint64_t *s, int lo, int hi) {
  for (int r = lo < 0 ? 0 : lo; r <= hi && r < 64 * w.words; r++)
    if ((s[r >> 6] >> (r & 63)) & 1) return true;
  return false;
}

void dropfrom(const work &w, uint64_t *s, int lo) {
  for (int r = lo; r < 64 * w.words; r++) s[r >> 6] &= ~(uint64_t(1) << (r & 63));
}

// ---- the checks ---------------------------------------------------------------

bool markinstructions(work &w) {
  for (int pc = 0; pc < w.n; pc = pix_nextword(w.f, pc)) w.isinstr[pc] = 1;
  for (int pc = 0; pc < w.n; pc++) {
    if (!w.isinstr[pc]) continue;
    int to[2];
    int k = successors(w.f, pc, to);
    for (int j = 0; j < k; j++)
      if (to[j] < 0 || to[j] >= w.n || !w.isinstr[to[j]]) return false;
  }
  return true;
}

// Pairs every FORPREP with its FORLOOP, in order of the FORPREPs.
bool pairloops(work &w) {
  for (int pc = 0; pc < w.n; pc++) w.partner[pc] = -1;
  for (int pc = 0; pc < w.n; pc++) {
    if (!w.isinstr[pc] || GET_OPCODE(w.f->code[pc]) != OP_FORPREP) continue;
    Instruction i = w.f->code[pc];
    int t = pc + 1 + GETARG_sBx(i);
    if (t <= pc) return false;
    Instruction l = w.f->code[t];
    if (GET_OPCODE(l) != OP_FORLOOP || GETARG_A(l) != GETARG_A(i)) return false;
    if (t + 1 + GETARG_sBx(l) != pc + 1 || w.partner[t] >= 0) return false;
    w.partner[t] = w.nloops;
    w.prep[w.nloops] = pc;
    w.end[w.nloops] = t;
    w.nloops++;
  }
  for (int pc = 0; pc < w.n; pc++)
    if (w.isinstr[pc] && GET_OPCODE(w.f->code[pc]) == OP_FORLOOP && w.partner[pc] < 0) return false;
  return true;
}

int loopreg(const work &w, int loop) { return GETARG_A(w.f->code[w.prep[loop]]); }

// Sweeps the code once with the stack of loops whose bodies hold the word:
// loops must nest, and a loop's own FORPREP and FORLOOP never write the
// registers of a loop around it.
bool nestloops(work &w) {
  int *stack = w.queue;  // free until the upvalue pass
  int depth = 0, next = 0;
  for (int pc = 0; pc < w.n; pc++) {
    while (depth > 0 && w.end[stack[depth - 1]] < pc) depth--;
    if (next < w.nloops && w.prep[next] + 1 == pc) {
      if (depth > 0 && w.end[next] >= w.end[stack[depth - 1]]) return false;
      w.parent[next] = depth > 0 ? stack[depth - 1] : -1;
      for (int k = 0; k < depth; k++) {
        int a = loopreg(w, stack[k]);
        if (writes(w.f->code[w.prep[next]], a, a + 2) || writes(w.f->code[w.end[next]], a, a + 2))
          return false;
      }
      stack[depth++] = next++;
    }
    w.inner[pc] = depth > 0 ? stack[depth - 1] : -1;
  }
  return true;
}

bool inbody(const work &w, int loop, int pc) { return w.prep[loop] < pc && pc <= w.end[loop]; }

// Only the FORPREP's jump enters a body from outside, and nothing in a body
// writes the registers of a loop around it.
bool checkbodies(const work &w) {
  for (int u = 0; u < w.n; u++) {
    if (!w.isinstr[u]) continue;
    int to[2];
    int k = successors(w.f, u, to);
    for (int j = 0; j < k; j++) {
      int loop = w.inner[to[j]];
      if (loop >= 0 && !inbody(w, loop, u) && !(u == w.prep[loop] && to[j] == w.end[loop]))
        return false;
    }
    if (w.partner[u] >= 0) continue;  // a FORLOOP writes its own registers
    for (int loop = w.inner[u]; loop >= 0; loop = w.parent[loop]) {
      int a = loopreg(w, loop);
      if (writes(w.f->code[u], a, a + 2)) return false;
    }
  }
  return true;
}

// The registers open after the instruction at pc, given those open before.
void transfer(const work &w, int pc, uint64_t *s) {
  Instruction i = w.f->code[pc];
  switch (GET_OPCODE(i)) {
    case OP_CLOSURE: {
      int nup = w.f->p[GETARG_Bx(i)]->nups;
      for (int j = 1; j <= nup; j++) {
        Instruction u = w.f->code[pc + j];
        if (GET_OPCODE(u) == OP_MOVE) addreg(s, GETARG_B(u));
      }
      break;
    }
    case OP_CLOSE:
      dropfrom(w, s, GETARG_A(i));
      break;
    case OP_TAILCALL:
      // A Lua callee replaces the frame, whose upvalues are closed first;
      // a C callee has run when TAILCALL ends, and the frame goes on at
      // the next instruction with its upvalues still open.
#ifdef PIX_TEST_TAILCALL_GAP  // test builds only: the old, unsound reading
      dropfrom(w, s, 0);
#endif
      break;
    default:
      break;
  }
}

// Forward flow of the open registers to a fixed point: a word's set only
// grows, so each word is queued at most once per register.
void flowupvalues(work &w) {
  uint64_t out[4];
  int head = 0, count = 1;
  w.queue[0] = 0;
  w.queued[0] = w.reached[0] = 1;
  while (count > 0) {
    int pc = w.queue[head];
    head = (head + 1) % w.n;
    count--;
    w.queued[pc] = 0;
    for (int k = 0; k < w.words; k++) out[k] = setof(w, pc)[k];
    transfer(w, pc, out);
    int to[2];
    int k = successors(w.f, pc, to);
    for (int j = 0; j < k; j++) {
      uint64_t *s = setof(w, to[j]);
      bool grew = !w.reached[to[j]];
      for (int x = 0; x < w.words; x++) {
        if ((s[x] | out[x]) != s[x]) grew = true;
        s[x] |= out[x];
      }
      w.reached[to[j]] = 1;
      if (grew && !w.queued[to[j]]) {
        w.queued[to[j]] = 1;
        w.queue[(head + count) % w.n] = to[j];
        count++;
      }
    }
  }
}

bool checkupvalues(const work &w) {
  uint64_t out[4];
  for (int pc = 0; pc < w.n; pc++) {
    if (!w.reached[pc]) continue;
    const uint64_t *s = w.in + size_t(pc) * size_t(w.words);
    Instruction i = w.f->code[pc];
    int a = GETARG_A(i);
    OpCode op = GET_OPCODE(i);
    if ((op == OP_CALL || op == OP_TAILCALL) && anyin(w, s, a, TOP)) return false;
    if (op == OP_TFORLOOP && anyin(w, s, a + 3, TOP)) return false;
    for (int k = 0; k < w.words; k++) out[k] = s[k];
    transfer(w, pc, out);
    if (op == OP_FORPREP && anyin(w, s, a, a + 2)) return false;
    for (int loop = w.inner[pc]; loop >= 0; loop = w.parent[loop]) {
      int r = loopreg(w, loop);
      if (anyin(w, s, r, r + 2) || anyin(w, out, r, r + 2)) return false;
    }
  }
  return true;
}

// Largest table size a constructor can ask for: one item per instruction,
// at most 32767 instructions, rounded up as the size byte rounds.
constexpr int MAXTABLESIZE = 32768;

// The size byte of NEWTABLE ("floating point byte": eeeeexxx is 1xxx shifted
// left by eeeee - 1); the VM decodes it in an int, so a large exponent has
// no value.
bool sizebyteok(int x) {
  int e = (x >> 3) & 31;
  if (x >= 256 || e > 13) return false;
  return (e == 0 ? x : ((x & 7) + 8) << (e - 1)) <= MAXTABLESIZE;
}

// Forms of single instructions. The instruction after an open producer
// takes operands up to the top. A SETLIST's flush number (C, or the word
// after it) is multiplied by the items per flush in an int: a count word
// lies in 1..32767 as the chunk's ints do. NEWTABLE sizes are ones a
// constructor can have.
bool checkforms(const work &w) {
  for (int pc = 0; pc < w.n; pc++) {
    if (!w.isinstr[pc]) continue;
    Instruction i = w.f->code[pc];
    OpCode op = GET_OPCODE(i);
    if (op == OP_NEWTABLE && (!sizebyteok(GETARG_B(i)) || !sizebyteok(GETARG_C(i)))) return false;
    if (op == OP_SETLIST && GETARG_C(i) == 0) {
      Instruction count = w.f->code[pc + 1];
      if (count == 0 || count > 32767) return false;
    }
    if (op == OP_TAILCALL && GETARG_C(i) != 0) return false;
    bool open = (op == OP_CALL && GETARG_C(i) == 0) || op == OP_TAILCALL ||
                (op == OP_VARARG && GETARG_B(i) == 0);
    if (!open || pc + 1 >= w.n) continue;
    Instruction c = w.f->code[pc + 1];
    if (GET_OPCODE(c) == OP_RETURN ? GETARG_A(c) > GETARG_A(i) : GETARG_A(c) >= GETARG_A(i))
      return false;
  }
  return true;
}

// A string constant of length field 0 is read as an absent string: a
// string-tagged value without a string, which the collector and every
// instruction that reads it would follow.
bool checknames(const Proto *f) {
  for (int k = 0; k < f->sizek; k++)
    if (ttisstring(&f->k[k]) && f->k[k].value.gc == nullptr) return false;
  if (f->sizeupvalues != 0 && f->sizeupvalues != f->nups) return false;
  for (int k = 0; k < f->sizeupvalues; k++)
    if (f->upvalues[k] == nullptr) return false;
  for (int k = 0; k < f->sizelocvars; k++)
    if (f->locvars[k].varname == nullptr) return false;
  return true;
}

}  // namespace

bool pix_codecheck(lua_State *L, const Proto *f) {
  if (!checknames(f)) return false;
  work w{};
  w.f = f;
  w.n = f->sizecode;
  w.words = (f->maxstacksize + 63) / 64;
  if (w.words == 0) w.words = 1;
  size_t n = size_t(w.n);
  size_t bytes = n * 3 +                // isinstr, reached, queued
                 n * sizeof(int) * 6 +  // inner, prep, end, parent, partner, queue
                 n * size_t(w.words) * sizeof(uint64_t) + 64;
  void *block = std::calloc(1, bytes);
  if (block == nullptr) luaD_throw(L, LUA_ERRMEM);
  auto *p = static_cast<uint64_t *>(block);
  w.in = p;
  int *ints = reinterpret_cast<int *>(p + n * size_t(w.words));
  w.inner = ints;
  w.prep = ints + n;
  w.end = ints + 2 * n;
  w.parent = ints + 3 * n;
  w.partner = ints + 4 * n;
  w.queue = ints + 5 * n;
  auto *bytesp = reinterpret_cast<uint8_t *>(ints + 6 * n);
  w.isinstr = bytesp;
  w.reached = bytesp + n;
  w.queued = bytesp + 2 * n;

#ifdef PIX_TEST_NO_SHAPECHECK  // test builds only: names alone are checked
  std::free(block);
  return true;
#endif
  bool ok = markinstructions(w) && pairloops(w) && nestloops(w) && checkbodies(w) && checkforms(w);
  if (ok) {
    flowupvalues(w);
    ok = checkupvalues(w);
  }
  std::free(block);
  return ok;
}
