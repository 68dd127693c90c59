// jumps.h: where control goes after an instruction of Lua 5.1's code: on
// to the word after it, and to the one place a jump or a skip leaves the
// straight line for. The loader's code check and pixc's lint both follow it.
#pragma once

extern "C" {
#include "lobject.h"
#include "lopcodes.h"
}

// The code word after the instruction at pc: past CLOSURE's upvalue words
// and the count word of a SETLIST with C = 0.
inline int pix_nextword(const Proto *f, int pc) {
  Instruction i = f->code[pc];
  switch (GET_OPCODE(i)) {
    case OP_CLOSURE:
      return pc + 1 + f->p[GETARG_Bx(i)]->nups;
    case OP_SETLIST:
      return GETARG_C(i) == 0 ? pc + 2 : pc + 1;
    default:
      return pc + 1;
  }
}

// The word the instruction at pc may jump or skip to, or -1 when none:
// the target of JMP, FORPREP and FORLOOP; the word past the next for a
// test (EQ, LT, LE, TEST, TESTSET, TFORLOOP: each skips the jump that
// follows it or runs it) and for a LOADBOOL with C != 0. *falls is whether
// it may also go on to pix_nextword: all but JMP, FORPREP, RETURN and a
// LOADBOOL that skips.
inline int pix_jump(const Proto *f, int pc, bool *falls) {
  Instruction i = f->code[pc];
  *falls = true;
  switch (GET_OPCODE(i)) {
    case OP_JMP:
    case OP_FORPREP:
      *falls = false;
      return pc + 1 + GETARG_sBx(i);
    case OP_FORLOOP:
      return pc + 1 + GETARG_sBx(i);
    case OP_LOADBOOL:
      *falls = GETARG_C(i) == 0;
      return *falls ? -1 : pc + 2;
    case OP_EQ:
    case OP_LT:
    case OP_LE:
    case OP_TEST:
    case OP_TESTSET:
    case OP_TFORLOOP:
      return pc + 2;
    case OP_RETURN:
      *falls = false;
      return -1;
    default:
      return -1;
  }
}
