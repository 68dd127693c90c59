// The chunk reader: each reason for refusing a chunk, chunk names, the
// values it reads, and what it leaves alone.  The fixtures are built here,
// byte by byte, in the device's layout.
#include "tests/runtime/lua/host.h"

#include "runtime/lua/luaapi.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Instructions, encoded by hand: opcode in bits 0-5, A in 6-13, C in
// 14-22, B in 23-31, Bx in 14-31.
enum { MOVE = 0, LOADK = 1, GETTABLE = 6, JMP = 22, RETURN = 30 };
uint32_t abc(int op, int a, int b, int c) { return uint32_t(op | a << 6 | c << 14 | b << 23); }
uint32_t abx(int op, int a, int bx) { return uint32_t(op | a << 6) | uint32_t(bx) << 14; }

// A function record, written field by field.
struct record {
  std::string b;
  record &byte(int v) {
    b += char(v);
    return *this;
  }
  record &size(int v) { return byte(v & 0xff).byte(v >> 8 & 0xff); }
  record &word(uint32_t v) {
    for (int i = 0; i < 4; i++) byte(int(v >> 8 * i & 0xff));
    return *this;
  }
  record &str(const std::string &s) {
    size(int(s.size() + 1));
    b += s;
    return byte(0);
  }
  // source absent, lines 0 0, no upvalues or parameters, vararg, STACK
  record &head(int stack = 2) {
    return size(0).size(0).size(0).byte(0).byte(0).byte(2).byte(stack);
  }
  record &code(std::initializer_list<uint32_t> is) {
    size(int(is.size()));
    for (uint32_t i : is) word(i);
    return *this;
  }
  record &nodebug() { return size(0).size(0).size(0); }
};

const std::string header("\x1bLua\x51\x00\x01\x02\x02\x04\x04\x00", 12);

// The main function: returns its constants K.
std::string returning(const std::string &constants, int n) {
  record r;
  r.head(n < 2 ? 2 : n).size(n + 1);
  for (int i = 0; i < n; i++) r.word(abx(LOADK, i, i));
  r.word(abc(RETURN, 0, n + 1, 0));
  r.size(n);
  r.b += constants;
  r.size(0).nodebug();
  return header + r.b;
}

// A main function holding DEPTH - 1 records nested one in the other.
std::string nested(int depth) {
  std::string tail;
  for (int i = 0; i < depth; i++) tail += record().nodebug().b;
  std::string body;
  for (int i = 0; i < depth; i++) {
    record r;
    r.head().code({abc(RETURN, 0, 1, 0)}).size(0).size(i < depth - 1 ? 1 : 0);
    body += r.b;
  }
  return header + body + tail;
}

std::string message(const std::string &chunk, const char *name = "=fixture") {
  return run(chunk, name).value;
}

TEST(Loader, FixturesAreRead) {
  record k;
  k.byte(1).byte(1).byte(0).byte(3).word(0x447a0000).byte(3).word(0xc1700000);
  k.byte(4).str(std::string("a\0b", 3)).byte(4).size(1).byte(0);
  outcome o = run(returning(k.b, 6));
  ASSERT_EQ(o.status, 0) << o.value;
  EXPECT_EQ(o.value, "true,nil,1000,-15," + std::string("a\0b", 3) + ",");
  EXPECT_EQ(run(nested(200)).status, 0);
}

TEST(Loader, EveryReasonHasItsMessage) {
  std::string good = returning("", 0);
  std::string negative = good;
  negative[12 + 10] = '\xff';  // code count 0xffff: -1
  negative[12 + 11] = '\xff';
  record badk;
  badk.byte(2).byte(1);
  // One instruction with its line as 0xffff (-1), as the line information
  // of a function: a line number is an int as well.
  std::string negline = header + record()
                                     .head()
                                     .code({abc(RETURN, 0, 1, 0)})
                                     .size(0)
                                     .size(0)
                                     .size(1)
                                     .size(0xffff)
                                     .size(0)
                                     .size(0)
                                     .b;
  std::string noreturn =
      header + record().head().code({abc(MOVE, 0, 0, 0)}).size(0).size(0).nodebug().b;
  std::string farjump = header + record()
                                     .head()
                                     .code({abx(JMP, 0, 32765 + 5), abc(RETURN, 0, 1, 0)})
                                     .size(0)
                                     .size(0)
                                     .nodebug()
                                     .b;
  std::string badreg =
      header +
      record().head(2).code({abc(MOVE, 2, 0, 0), abc(RETURN, 0, 1, 0)}).size(0).size(0).nodebug().b;
  struct {
    std::string chunk;
    const char *reason;
  } cases[] = {
      {"local x = 1 return x", "bad header"},
      // A source shorter than a header is still a source; a header cut
      // short is a chunk that ended early.
      {"x", "bad header"},
      {"x=1", "bad header"},
      {"return 1234", "bad header"},
      {header.substr(0, 5), "unexpected end"},
      {header.substr(0, 4) + "R", "bad header"},
      {std::string(header).replace(7, 4, "\x04\x04\x04\x08"), "bad header"},
      {std::string(header).replace(8, 1, "\x08"), "bad header"},
      {std::string(header).replace(11, 1, "\x01"), "bad header"},
      {negative, "bad integer"},
      {negline, "bad integer"},
      {returning(badk.b, 1), "bad constant"},
      {"", "unexpected end"},
      {header, "unexpected end"},
      {good.substr(0, good.size() - 1), "unexpected end"},
      {nested(201), "code too deep"},
      {noreturn, "bad code"},
      {farjump, "bad code"},
      {badreg, "bad code"},
  };
  for (auto &c : cases) {
    outcome o = run(c.chunk, "=fixture");
    EXPECT_EQ(o.status, LUA_ERRSYNTAX) << c.reason;
    EXPECT_EQ(o.value, std::string("fixture: ") + c.reason + " in precompiled chunk");
  }
  EXPECT_EQ(run(good).status, 0);
}

TEST(Loader, ChunkNamesFollowLua) {
  std::string bad = "local x = 1 return x";
  EXPECT_EQ(message(bad, "@game.lua"), "game.lua: bad header in precompiled chunk");
  EXPECT_EQ(message(bad, "=PIXVM"), "PIXVM: bad header in precompiled chunk");
  EXPECT_EQ(message(bad, "\x1bLua"), "binary string: bad header in precompiled chunk");
  EXPECT_EQ(message(bad, nullptr), "?: bad header in precompiled chunk");
  EXPECT_EQ(message(bad, "plain"), "plain: bad header in precompiled chunk");
}

// A source name absent from the main record reads "=?", and a nested
// record without one inherits its parent's.
TEST(Loader, AbsentSourceNamesFallBack) {
  std::string chunk = compilelua("local function f() local x return x.y end return f()");
  ASSERT_FALSE(chunk.empty());
  EXPECT_EQ(run(chunk).value, "?:0: attempt to index a nil value");
  record named;
  named.str("@named.lua").size(0).size(0).byte(0).byte(0).byte(2).byte(2);
  named.code({abc(GETTABLE, 0, 0, 0), abc(RETURN, 0, 1, 0)}).size(0).size(0).nodebug();
  EXPECT_EQ(run(header + named.b).value, "named.lua:0: attempt to index a nil value");
}

// The sBx excess is 32765: JMP with Bx 32767 skips two instructions.
// Decoded with 32767 it would fall through to the "wrong" constant.
TEST(Loader, JumpsUseTheExcessOf32765) {
  record r;
  r.head().code({abx(LOADK, 0, 0), abx(JMP, 0, 32767), abx(LOADK, 0, 1), abc(RETURN, 0, 2, 0),
                 abc(RETURN, 0, 2, 0)});
  r.size(2).byte(4).str("right").byte(4).str("wrong").size(0).nodebug();
  EXPECT_EQ(run(header + r.b).value, "right");
  std::string loop = compilelua(
      "local s = 0 for i = 1, 10 do s = s + i end "
      "local j = 0 while j < 5 do j = j + 1 end return s, j");
  EXPECT_EQ(run(loop).value, "55,5");
}

// Bytes after the main record are never asked for.
TEST(Loader, StopsAtTheEndOfTheMainRecord) {
  std::string chunk = returning("", 0);
  struct blocks {
    std::string first;
    int calls = 0;
    static const char *read(lua_State *, void *ud, size_t *n) {
      blocks *b = static_cast<blocks *>(ud);
      if (b->calls++ > 0) {
        *n = 5;
        return "junk!";
      }
      *n = b->first.size();
      return b->first.data();
    }
  } b{chunk};
  lua_State *L = newstate();
  EXPECT_EQ(lua_load(L, blocks::read, &b, "=t"), 0);
  EXPECT_EQ(b.calls, 1);
  closestate(L);
  EXPECT_EQ(run(chunk + "trailing bytes").status, 0);
}

TEST(Loader, MemoryFailureWhileLoadingReportsERR) {
  std::string big;
  for (int i = 0; i < 400; i++)
    big += "a" + std::to_string(i) + " = 'constant" + std::to_string(i) + "' ";
  std::string chunk = compilelua(big);
  ASSERT_FALSE(chunk.empty());
  lua_State *L = newstate();
  setlimit(L, inuse(L) + 2048);
  EXPECT_EQ(load(L, chunk, "=t"), LUA_ERRMEM);
  EXPECT_STREQ(lua_tostring(L, -1), "ERR");
  closestate(L);
}

// A chunk from Debian's own luac5.1, valid Lua 5.1 code in a stock layout.
TEST(Loader, StockChunksAreRefused) {
  tempdir d;
  ASSERT_TRUE(writefile(d / "s.lua", "return 1 + 1\n"));
  runresult luac = runprog({"luac5.1", "-o", d / "s.out", d / "s.lua"});
  ASSERT_EQ(luac.status, 0) << luac.err;
  std::string stock = readfile(d / "s.out");
  ASSERT_EQ(stock.substr(0, 5), "\x1bLua\x51");
  EXPECT_EQ(message(stock, "=stock"), "stock: bad header in precompiled chunk");
}

}  // namespace
