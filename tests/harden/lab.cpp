// lab.cpp: the source tree and the chunk builder of the hardening tests.
#include "tests/harden/lab.h"

#include <cstdlib>
#include <cstring>

namespace {

// Low byte first, and only the low 16 bits of v: 258 gives 02 01.
void putle16(std::string &s, int v) {
  s += char(v & 0xff);
  s += char(v >> 8 & 0xff);
}

void put32(std::string &s, uint32_t v) {
  for (int i = 0; i < 4; i++) s += char(v >> 8 * i & 0xff);
}

void record(std::string &s, const proto &f) {
  putle16(s, 0);  // no source name
  putle16(s, 0);
  putle16(s, 0);
  s += char(f.nups);
  s += char(f.params);
  s += char(f.vararg);
  s += char(f.stack);
  putle16(s, int(f.code.size()));
  for (uint32_t i : f.code) put32(s, i);
  // Written apart from the constants' bytes; proto::k() keeps the two in step, and setting nk by
  // hand makes them disagree.
  putle16(s, f.nk);
  s += f.constants;
  putle16(s, int(f.protos.size()));
  for (const proto &p : f.protos) record(s, p);
  putle16(s, 0);  // line info
  putle16(s, 0);  // locals
  // A nupnames of 0 or more replaces the count only; the loop below still writes every name.
  putle16(s, f.nupnames < 0 ? int(f.upnames.size()) : f.nupnames);
  for (const std::string &n : f.upnames) {
    putle16(s, int(n.size() + 1));
    s += n;
    s += '\0';
  }
}

}  // namespace

std::string src(const std::string &path) {
  const char *root = std::getenv("PIX_SRC");
  return std::string(root != nullptr ? root : PIX_SOURCE_DIR) + "/" + path;
}

uint32_t iabc(int op, int a, int b, int c) {
  // Op takes bits 0-5, A 6-13, C 14-22, B 23-31. Nothing is masked, so an operand too wide spills
  // into the next field.
  return uint32_t(op) | uint32_t(a) << 6 | uint32_t(c) << 14 | uint32_t(b) << 23;
}
uint32_t iabx(int op, int a, int bx) {
  return uint32_t(op) | uint32_t(a) << 6 | uint32_t(bx) << 14;
}
// A jump of -1 is stored as 32764.
uint32_t iasbx(int op, int a, int sbx) { return iabx(op, a, sbx + 32765); }

std::string kstring(const std::string &s) {
  std::string r(1, '\x04');
  // The length counts the closing NUL: "lib" gives 04 04 00, then four bytes.
  putle16(r, int(s.size() + 1));
  return r + s + '\0';
}

std::string knumber(float x) {
  uint32_t u;
  std::memcpy(&u, &x, 4);
  std::string r(1, '\x03');
  put32(r, u);
  return r;
}

std::string chunkof(const proto &main) {
  // The explicit 12 keeps the zero bytes; without it the string would end after \x51.
  std::string s("\x1bLua\x51\x00\x01\x02\x02\x04\x04\x00", 12);
  record(s, main);
  return s;
}
