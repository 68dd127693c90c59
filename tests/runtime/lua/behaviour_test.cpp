// The device's Lua as a chunk sees it: numbers, conversions, operators,
// messages and the environment.
#include "tests/runtime/lua/host.h"

#include "runtime/lua/luaapi.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace {

struct behaviour {
  const char *source;  // a chunk whose results are compared
  const char *expect;  // the results as tostring gives them, comma-joined
};

// A function keeps operands away from the compiler's constant folding, so
// each operator is checked both folded by pixc and computed by the VM.
const char ops[] =
    "local function mod(a, b) return a % b end "
    "local function pow(a, b) return a ^ b end ";

const behaviour behaviours[] = {
    // Numbers become text with "%g".
    {"return lib.tostring(1000000)", "1e+06"},
    {"return lib.tostring(1/3)", "0.333333"},
    {"return lib.tostring(654321), lib.tostring(7654321)", "654321,7.65432e+06"},
    {"return lib.tostring(0.00001), lib.tostring(-0.5)", "1e-05,-0.5"},
    {"return 'x' .. 2", "x2"},
    // Single precision: whole numbers are exact up to 2^24 only.
    {"return 16777217 == 16777216", "true"},
    {"local a = 16777216 return a + 1 == a, a - 1 == a", "true,false"},
    // The remainder: operands truncated toward zero, C's remainder.
    {"return 7 % 3, -7 % 3, 7 % -3, 5.5 % 2", "1,-1,1,1"},
    {"return mod(7, 3), mod(-7, 3), mod(7, -3), mod(5.5, 2), mod(-5.5, 2.9)", "1,-1,1,1,-1"},
    {"local r = mod(5, 0) return r ~= r", "true"},
    {"local r = mod(5, 0.5) return r ~= r", "true"},
    {"return mod(-2147483648, -1), mod(4294968832, 5), mod(1/0, 7), mod(7, 0/0) == 0",
     "0,1,0,false"},
    // The power: low 8 bits of the exponent's 16-bit truncation.
    {"return 2 ^ 0, 3 ^ 1, 2 ^ 10, 2 ^ 256, 2 ^ 0.5, 2 ^ 1.9", "1,3,1024,1,1,2"},
    {"return pow(2, 0), pow(3, 1), pow(2, 10), pow(2, 256), pow(2, 0.5), pow(2, 1.9)",
     "1,3,1024,1,1,2"},
    {"return pow(2, -254), pow(-3, 3), pow(1.5, 2), pow(2, 65536 + 3)", "4,-27,2.25,8"},
    // Strings to numbers as in standard Lua.
    {"return lib.tonumber('0x10'), lib.tonumber(' 0X1f '), lib.tonumber('1e2'), '0x10' + 0",
     "16,31,100,16"},
    {"return lib.tonumber('1e'), lib.tonumber('')", "nil,nil"},
    // A base other than 10 reads through strtoul, whose unsigned long has 32
    // bits: beyond them it saturates, and a minus sign negates modulo 2^32.
    {"return lib.tonumber('ffffffff', 16), lib.tonumber('FFFFFFFFF', 16), "
     "lib.tonumber('-1', 16), lib.tonumber('-FFFFFFFF', 16), lib.tonumber('-100000000', 16)",
     "4.29497e+09,4.29497e+09,4.29497e+09,1,4.29497e+09"},
    {"return lib.tonumber(' 1f ', 16), lib.tonumber('zz', 36), lib.tonumber('0x1f', 16), "
     "lib.tonumber('+7', 8), lib.tonumber('- 1', 16), lib.tonumber('--1', 16), "
     "lib.tonumber('+-1', 16), lib.tonumber('g', 16)",
     "31,1295,31,7,nil,nil,nil,nil"},
    // Number to integer: truncation to 16 bits, defined for every number.
    {"local a, b, c = lib.unpack({1, 2, 3}, 1, 65538) return a, b, c", "1,2,nil"},
    {"local t = {} table.insert(t, 65537, 'x') return t[1]", "x"},
    {"local t = {1, 2} table.insert(t, 2.9, 'y') return t[2], t[3]", "y,2"},
    {"return lib.unpack({1, 2}, 1, 0/0)", ""},
    {"return lib.unpack({1, 2}, 1, 1/0)", ""},
    {"local t = {} t[1.5] = 1 t[1] = 2 return t[1.5], t[1]", "1,2"},
    // Keys are hashed with the device's 16-bit unsigned int, so pairs walks
    // a table in the device's order. In these 4-node tables every key sits
    // at its main position: the string hash's low 2 bits give 0, 1, 3, 2
    // for the four names; a number's hash is the 16-bit sum of the halves of
    // its float, modulo 3: 1, 0, 2 for 0.1, 0.2, 0.4.
    {"local t = {collectgarbage = 1, namecnamecnamec = 2, namejnamejnamej = 3, "
     "namevnamevnamev = 4} local s = '' for k, v in lib.pairs(t) do s = s .. v end return s",
     "1243"},
    {"local t = {[0.1] = 1, [0.2] = 2, [0.4] = 3} local s = '' "
     "for k, v in lib.pairs(t) do s = s .. v end return s",
     "213"},
    // Messages.
    {"local ok, e = lib.pcall(function() local t = lib.ipairs() return t end) return e",
     "bad argument #1 to 'ipairs' (table expected, got novl)"},
    {"local ok, e = lib.pcall(table.setn, {}, 1) return e", "'setn' is obsolete"},
    {"local ok, e = lib.pcall(table.setn, 1, 1) return e",
     "bad argument #1 to '?' (table expected, got number)"},
    {"local ok, e = lib.pcall(function() local s = 'abc' return s:len() end) return e",
     "?:0: attempt to index a string value"},
    {"local ok, e = lib.pcall(function() local x return x.y end) return e",
     "?:0: attempt to index a nil value"},
    {"local function f(n) return 1 + f(n + 1) end local ok, e = lib.pcall(f, 1) return e",
     "?:0: stack overflow"},
    // The environment.
    {"return print, string, _G, _VERSION, math, coroutine, require, getmetatable",
     "nil,nil,nil,nil,nil,nil,nil,nil"},
    {"return lib.print, lib.select, lib.rawget, table.concat, table.sort, table.foreach",
     "nil,nil,nil,nil,nil,nil"},
    {"local n = 0 for k in lib.pairs(lib) do n = n + 1 end return n", "11"},
    {"local n = 0 for k in lib.pairs(table) do n = n + 1 end return n", "5"},
    {"local s = 0 for i, v in lib.ipairs({4, 5, 6}) do s = s + i * v end return s", "32"},
    {"return #'abc', lib.type(lib.next), table.getn({1, 2, 3}), table.maxn({[7] = 1})",
     "3,function,3,7"},
    {"local t = {1, 2, 3} return table.remove(t), table.remove(t, 1), t[1]", "3,1,2"},
    // The collector: standard options, pause and step multiplier 200.
    {"return lib.collectgarbage('stop'), lib.type(lib.collectgarbage('step')), "
     "lib.type(lib.collectgarbage('count')), lib.collectgarbage('restart'), "
     "lib.collectgarbage('collect')",
     "0,boolean,number,0,0"},
    {"return lib.collectgarbage('setpause', 100), lib.collectgarbage('setstepmul', 300)",
     "200,200"},
};

TEST(Behaviour, ChunksSeeTheDevicesLua) {
  for (const behaviour &b : behaviours) {
    std::string chunk = compilelua(std::string(ops) + b.source);
    ASSERT_FALSE(chunk.empty()) << b.source;
    outcome o = run(chunk);
    EXPECT_EQ(o.status, 0) << b.source << "\n" << o.value;
    EXPECT_EQ(o.value, b.expect) << b.source;
  }
}

TEST(Behaviour, GlobalsHoldTheTwoTablesAndLoadedRecordsThem) {
  lua_State *L = newstate();
  ASSERT_NE(L, nullptr);
  std::string keys;
  lua_pushnil(L);
  while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
    lua_pop(L, 1);
    keys += std::string(lua_tostring(L, -1)) + " ";
  }
  EXPECT_TRUE(keys == "table lib " || keys == "lib table ") << keys;
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  for (const char *name : {"table", "lib"}) {
    lua_getfield(L, -1, name);
    lua_getglobal(L, name);
    EXPECT_TRUE(lua_istable(L, -1) && lua_rawequal(L, -1, -2)) << name;
    lua_pop(L, 2);
  }
  EXPECT_STREQ(lua_typename(L, LUA_TNONE), "novl");
  closestate(L);
}

TEST(Behaviour, MemoryExhaustionReportsERR) {
  lua_State *L = newstate();
  ASSERT_NE(L, nullptr);
  std::string chunk = compilelua("local t = {} for i = 1, 100000 do t[i] = {} end");
  setlimit(L, inuse(L) + 16384);
  ASSERT_EQ(load(L, chunk, "=t"), 0);
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRMEM);
  EXPECT_STREQ(lua_tostring(L, -1), "ERR");
  closestate(L);
}

}  // namespace
