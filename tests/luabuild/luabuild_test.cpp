// The Lua build's edits of Lua's sources: each substitution's count, and
// the threaded dispatch, which threads every body that goes on to the next
// instruction and no other.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "tests/support/testsupport.h"

namespace {

// Every occurrence of from in s replaced by to.
std::string replaced(std::string s, const std::string &from, const std::string &to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

struct altered {
  const char *name;
  const char *from, *to;  // the change to Lua's lvm.c ("": none)
  int status;             // of the rewrite
  const char *said;       // in its messages ("": nothing in particular)
};

void PrintTo(const altered &c, std::ostream *os) { *os << c.name; }

class Dispatch : public ::testing::TestWithParam<altered> {};

const altered alterations[] = {
    {"as_fetched", "", "", 0, ""},
    // The copy whose bodies' indentation became tabs would thread 2 bodies.
    {"tab_for_eight_spaces", "\n        continue;", "\n\tcontinue;", 1,
     "found 2 of the 37 bodies' 'continue;' of luaV_execute in lvm.c at the indentation it threads"},
    {"one_base_reload_more", "base = L->base;", "base = L->base; base = L->base;", 1,
     "'base = L->base;' is in lvm.c 10 times, not 5"},
    {"a_case_renamed", "case OP_MOVE:", "case OP_MOVE_:", 1,
     "'case OP_MOVE:' is in lvm.c 0 times, not 1"},
    {"no_jump_macro", "luai_threadyield(L);}", "}", 1,
     "'{(pc) += (i); luai_threadyield(L);}' is in lvm.c 0 times, not 1"},
};

TEST_P(Dispatch, StopsTheConfigureOnAnotherCount) {
  const altered &c = GetParam();
  tempdir d;
  std::string lvm = readfile(std::string(PIX_LUA_SRC) + "/lvm.c");
  ASSERT_NE(lvm, "");
  if (*c.from) {
    std::string changed = replaced(lvm, c.from, c.to);
    ASSERT_NE(changed, lvm) << "the change finds nothing to change";
    lvm = changed;
  }
  ASSERT_TRUE(writefile(d / "lvm.c", lvm));
  ASSERT_TRUE(writefile(d / "lopcodes.h", readfile(std::string(PIX_LUA_SRC) + "/lopcodes.h")));
  runresult r =
      runprog({PIX_CMAKE, "-DPIX_LUA_SRC=" + d.path, "-DOUT=" + (d / "out.c"), "-P", PIX_DISPATCH});
  EXPECT_EQ(r.status != 0, c.status != 0) << r.out << r.err;
  // CMake wraps its messages: compare the words.
  std::string words;
  for (char ch : r.err) words += ch == '\n' ? ' ' : ch;
  for (size_t at; (at = words.find("  ")) != std::string::npos;) words.erase(at, 1);
  EXPECT_NE(words.find(c.said), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Lvm, Dispatch, ::testing::ValuesIn(alterations),
                         [](const ::testing::TestParamInfo<altered> &i) { return i.param.name; });

// How each instruction body of the build's lvm.c ends: "next" when it
// fetches the next instruction itself, "reentry" and "return" when it
// leaves through the interpreter's head or out of it.
std::map<std::string, std::string> exits(const std::string &lvm) {
  std::map<std::string, std::string> ways;
  size_t at = lvm.find("void luaV_execute");
  for (at = lvm.find("case OP_", at); at != std::string::npos;) {
    size_t colon = lvm.find(':', at), next = lvm.find("case OP_", colon);
    std::string op = lvm.substr(at + 5, colon - at - 5), body = lvm.substr(colon, next - colon);
    std::string w;
    if (body.find("pix_vmnext;") != std::string::npos) w += " next";
    if (body.find("goto reentry;") != std::string::npos) w += " reentry";
    if (body.find("return;") != std::string::npos) w += " return";
    if (body.find("\n        continue;") != std::string::npos ||
        body.find("\n            continue;") != std::string::npos)
      w += " continue";
    ways[op] = w.empty() ? "" : w.substr(1);
    at = next;
  }
  return ways;
}

// Every body goes on to the next instruction by itself, but for those that
// leave through the loop's head: a call or a return that enters or leaves a
// Lua function, a coroutine's yield. With a hook set, every instruction
// goes there too (pix_refetch), as does an opcode past the last.
TEST(ThreadedDispatch, ThreadsEveryBodyButThoseThatLeaveThroughTheHead) {
  std::string lvm = readfile(std::string(PIX_LUA_VM) + "/lvm.c");
  ASSERT_NE(lvm, "");
  std::map<std::string, std::string> expected = {
      {"OP_CALL", "next reentry return"},
      {"OP_TAILCALL", "next reentry return"},
      {"OP_RETURN", "reentry return"},
  };
  std::map<std::string, std::string> ways = exits(lvm);
  EXPECT_EQ(ways.size(), 38u);
  for (const auto &[op, w] : ways) {
    auto e = expected.find(op);
    EXPECT_EQ(w, e == expected.end() ? "next" : e->second) << op;
  }
  EXPECT_NE(lvm.find("default: pix_vmlabel(pix_noop) continue;"), std::string::npos);
  EXPECT_NE(lvm.find("#define pix_vmrefetch\tpix_refetch: pc--; continue;"), std::string::npos);
}

}  // namespace
