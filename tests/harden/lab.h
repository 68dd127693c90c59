// lab.h: what the hardening tests share: the test library's program runs
// and files, the source tree, and chunks built word by word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/opcodes.h"
#include "tests/support/testsupport.h"

std::string src(const std::string &path);  // PIX_SRC/path

// ---- chunks built word by word, in the device's layout ---------------------

uint32_t iabc(int op, int a, int b, int c);
uint32_t iabx(int op, int a, int bx);
uint32_t iasbx(int op, int a, int sbx);  // stored with the chunk's excess
constexpr int RK = 256;                  // B or C naming constant k: RK + k

// One function record.
struct proto {
  int nups = 0, params = 0, vararg = 2, stack = 10;
  std::vector<uint32_t> code;
  std::string constants;  // the constant records, as kstring/knumber give them
  int nk = 0;
  std::vector<proto> protos;
  std::vector<std::string> upnames;
  int nupnames = -1;  // upvalue-name count written; -1: upnames.size()

  proto &k(const std::string &record) {
    constants += record;
    nk++;
    return *this;
  }
};

std::string kstring(const std::string &s);
std::string knumber(float x);
std::string chunkof(const proto &main);
