// Table reads and writes as the runtime VM makes them: array slots and
// string fields found in line, and every other case on Lua's way, with
// the metamethods, the cache of absent ones and the collector's barrier.
#include "tests/runtime/lua/host.h"

#include "tests/support/testsupport.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <gtest/gtest.h>

#include <string>

namespace {

struct slotcase {
  const char *name, *source, *expect;
};

// Keys in and out of the array part, of every kind.
const slotcase plain[] = {
    {"ArrayAndAround", "local t = {10, 20, 30} return t[1], t[3], t[4], t[0], t[-1], t[1.5]",
     "10,30,nil,nil,nil,nil"},
    {"WholeFloatIndex", "local t = {10, 20} local k = 3 / 1.5 return t[k], t[k + 0.5]", "20,nil"},
    {"BeyondSixteenBits",
     "local t = {1, 2} t[65537] = 'x' t[-65535] = 'y' "
     "return t[1], t[65537], t[-65535], t[40000]",
     "1,x,y,nil"},
    {"NilSlotFilledAgain", "local t = {1, 2, 3} t[2] = nil t[2] = 'b' return t[2], #t", "b,3"},
    {"FieldClearedAndSet", "local t = {x = 1} t.x = nil local a = t.x t.x = 2 return a, t.x",
     "nil,2"},
    {"NewKeys",
     "local t = {} t.a = 1 t[1] = 2 t[2.5] = 3 t[true] = 4 "
     "return t.a, t[1], t[2.5], t[true], t.b",
     "1,2,3,4,nil"},
    {"OtherKeyKinds",
     "local t, f = {}, function() end t[f] = 1 t[t] = 2 return t[f], t[t], t[false]", "1,2,nil"},
    {"MethodCall", "local o = {n = 3} function o.get(self) return self.n end return o:get()", "3"},
    {"NotATable", "local ok, e = lib.pcall(function() local s = 1 return s[1] end) return ok",
     "false"},
    {"NaNKey", "local t = {} local ok = lib.pcall(function() t[0/0] = 1 end) return ok", "false"},
};

class PlainSlots : public testing::TestWithParam<slotcase> {};

TEST_P(PlainSlots, AnswerAsLuaDoes) {
  std::string chunk = compilelua(GetParam().source);
  ASSERT_FALSE(chunk.empty());
  outcome o = run(chunk);
  EXPECT_EQ(o.status, 0) << o.value;
  EXPECT_EQ(o.value, GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(Table, PlainSlots, testing::ValuesIn(plain),
                         [](const testing::TestParamInfo<slotcase> &i) { return i.param.name; });

// __index answers with "idx"; __newindex counts its calls in the
// metatable's field "sets" and stores nothing.
int indexmm(lua_State *L) {
  lua_pushliteral(L, "idx");
  return 1;
}

int newindexmm(lua_State *L) {
  lua_getmetatable(L, 1);
  lua_getfield(L, -1, "sets");
  lua_Number n = lua_tonumber(L, -1);
  lua_pop(L, 1);
  lua_pushnumber(L, n + 1);
  lua_setfield(L, -2, "sets");
  return 0;
}

// Runs source with a table t = {1, 2, 3, x = 'x'} and its metatable mt as
// arguments ("local t, mt = ..."); with methods, mt has __index and
// __newindex. The results as the host joins them, or the error.
std::string withmeta(const char *source, bool methods) {
  std::string chunk = compilelua(source);
  if (chunk.empty()) return "(no chunk)";
  lua_State *L = newstate();
  std::string r;
  if (load(L, chunk, "=test") != 0) {
    r = "(not loaded)";
  } else {
    lua_newtable(L);
    for (int i = 1; i <= 3; i++) {
      lua_pushnumber(L, lua_Number(i));
      lua_rawseti(L, -2, i);
    }
    lua_pushliteral(L, "x");
    lua_setfield(L, -2, "x");
    lua_newtable(L);
    lua_pushnumber(L, 0);
    lua_setfield(L, -2, "sets");
    if (methods) {
      lua_pushcfunction(L, indexmm);
      lua_setfield(L, -2, "__index");
      lua_pushcfunction(L, newindexmm);
      lua_setfield(L, -2, "__newindex");
    }
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -3);
    if (lua_pcall(L, 2, LUA_MULTRET, 0) != 0) {
      r = lua_tostring(L, -1);
    } else {
      for (int i = 1; i <= lua_gettop(L); i++) {
        if (i > 1) r += ',';
        r += lua_isnil(L, i) ? "nil" : lua_tostring(L, i);
      }
    }
  }
  closestate(L);
  return r;
}

TEST(TableSlots, MetamethodsSeeEveryAbsentValue) {
  // A nil slot of the array part or of a field asks __index; a value does not.
  EXPECT_EQ(withmeta("local t = ... t[2] = nil t.x = nil return t[1], t[2], t.x, t[9], t.y", true),
            "1,idx,idx,idx,idx");
  // A write into a nil slot goes to __newindex; into a value, it is stored.
  EXPECT_EQ(withmeta("local t, mt = ... t[2] = nil t[2] = 5 t.x = nil t.x = 6 t[1] = 7 "
                     "return mt.sets, t[1], lib.next({}, nil)",
                     true),
            "2,7,nil");
}

TEST(TableSlots, AMetamethodSetIntoAnEmptiedFieldIsSeen) {
  // The metatable caches that it has no __index once a miss looked; the
  // field set again, in the slot it still has, clears that cache.
  EXPECT_EQ(withmeta("local t, mt = ... mt.__index = 0 mt.__index = nil local a = t.y "
                     "mt.__index = function() return 'late' end return a, t.y",
                     false),
            "nil,late");
}

TEST(TableSlots, NewValuesStoredIntoOldSlotsSurviveTheCollector) {
  // Fresh tables stored over and over into the slots of a table the
  // collector has already marked: without the barrier they would be
  // freed while still held.
  std::string chunk = compilelua(
      "local keep = {} for i = 1, 64 do keep[i] = false end keep.x = false "
      "for n = 1, 20000 do keep[n % 64 + 1] = {n} keep.x = {n, 'v' .. n} end "
      "local s = 0 for i = 1, 64 do s = s + keep[i][1] end "
      "return s == 64 * (19937 + 20000) / 2, keep.x[1], keep.x[2]");
  ASSERT_FALSE(chunk.empty());
  outcome o = run(chunk);
  EXPECT_EQ(o.status, 0) << o.value;
  EXPECT_EQ(o.value, "true,20000,v20000");
}

}  // namespace
