// opcodes.h: the Lua 5.1 instruction set by number, for tests that read or
// build chunks word by word.
#pragma once

// clang-format off
enum opcode {
  MOVE, LOADK, LOADBOOL, LOADNIL, GETUPVAL, GETGLOBAL, GETTABLE, SETGLOBAL, SETUPVAL,
  SETTABLE, NEWTABLE, SELF, ADD, SUB, MUL, DIV, MOD, POW, UNM, NOT, LEN, CONCAT, JMP,
  EQ, LT, LE, TEST, TESTSET, CALL, TAILCALL, RETURN, FORLOOP, FORPREP, TFORLOOP,
  SETLIST, CLOSE, CLOSURE, VARARG
};
// clang-format on
