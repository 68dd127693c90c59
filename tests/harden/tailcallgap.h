// tailcallgap.h: chunks that go on after a TAILCALL of a C function with
// an upvalue still open, each with a twin in the compiler's shape.
//
// A TAILCALL whose callee is a C function does not end the frame: the
// next instruction runs with the frame's upvalues still open. Each chunk
// captures a register, tail-calls lib.type, then goes on to misuse the
// captured register; its twin is the same code with another register
// captured, which loads and runs. Shared by the refusal tests and by the
// tests of the VM's run-time checks in a build that accepts the chunks.
#pragma once

#include "tests/harden/lab.h"

#include <ostream>
#include <string>
#include <vector>

struct gapchunk {
  const char *name;
  proto crafted, twin;
  std::string twinresult;  // what the twin raises with lib.error
};

// 1. AddressAsNumber: a numeric loop on the captured register while a
//    closure stores a table in it; FORLOOP would add the table's raw
//    pointer as a number.
// 2. NumberAsClosure: the captured register is a running callee's
//    function slot, overwritten with a number whose bits (0x41414141)
//    would be taken for a closure pointer.
// 3. StaleClosure: the same slot gets another closure, whose constant
//    array the callee would read past.
std::vector<gapchunk> gapchunks();

inline void PrintTo(const gapchunk &c, std::ostream *os) { *os << c.name; }
