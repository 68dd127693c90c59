// Calls and hooks as the runtime VM makes them: its own calls next to the
// hooks and errors that take Lua's way, count hooks set before a run, from
// inside one and from a signal's handler, and the reading of a C function's
// arguments as numbers in one call.
#include "tests/runtime/lua/host.h"

#include "runtime/lua/numargs.h"
#include "tests/support/testsupport.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <gtest/gtest.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

// The events of a call and return hook, "c" or "r" and the function's kind
// ("C" or "Lua") for each, joined by spaces.
std::string events;

void record(lua_State *L, lua_Debug *ar) {
  lua_getinfo(L, "S", ar);
  events += ar->event == LUA_HOOKCALL ? "c" : ar->event == LUA_HOOKRET ? "r" : "t";
  events += ar->what;
  events += ' ';
}

// Sets a return hook from inside a C function: Lua runs it for that
// function's own return already.
int sethookret(lua_State *L) {
  lua_sethook(L, record, LUA_MASKRET, 0);
  return 0;
}

// A global table NAME whose metatable's __call is lib's field FIELD.
void setcallable(lua_State *L, const char *name, const char *field) {
  lua_newtable(L);
  lua_newtable(L);
  lua_getglobal(L, "lib");
  lua_getfield(L, -1, field);
  lua_setfield(L, -3, "__call");
  lua_pop(L, 1);
  lua_setmetatable(L, -2);
  lua_setglobal(L, name);
}

// Runs SOURCE (compiled by pixc) with the hook mask given and the test's
// globals; the hook's events then the chunk's first result, or the error
// message.
std::string hooked(const std::string &source, int mask) {
  std::string chunk = compilelua(source);
  if (chunk.empty()) return "(no chunk)";
  lua_State *L = newstate();
  lua_register(L, "sethookret", sethookret);
  setcallable(L, "callable", "type");
  setcallable(L, "notcallable", "nosuch");  // a metatable without __call
  events.clear();
  std::string r;
  if (load(L, chunk, "=test") != 0) {
    r = "(not loaded)";
  } else {
    if (mask != 0) lua_sethook(L, record, mask, 0);
    int st = lua_pcall(L, 0, 1, 0);
    lua_sethook(L, nullptr, 0, 0);
    r = st != 0 ? lua_tostring(L, -1) : events + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "");
  }
  closestate(L);
  return r;
}

TEST(CFunctionCall, CallAndReturnHooksSeeEveryCFunction) {
  EXPECT_EQ(hooked("local n = 0 for i = 1, 2 do n = n + #lib.type(i) end", LUA_MASKCALL),
            "cmain cC cC ");
  EXPECT_EQ(hooked("local t = lib.type return lib.type(t(1))", LUA_MASKCALL | LUA_MASKRET),
            "cmain cC rC cC rC rmain string");
  EXPECT_EQ(hooked("local function f() return lib.type(1) end f()", LUA_MASKRET), "rC rLua rmain ");
  EXPECT_EQ(hooked("local function f() return lib.type(nil) end return f()", LUA_MASKCALL),
            "cmain cLua cC nil");
}

TEST(CFunctionCall, AReturnHookSetInsideACFunctionSeesItsReturn) {
  EXPECT_EQ(hooked("sethookret() lib.type(1)", 0), "rC rC rmain ");
}

// Calls off the common way: each result and message is Lua's own.
// A chunk and what it returns, or its error.
struct callcase {
  const char *source;
  const char *result;
};

// Vararg functions, called in line unless they make the old `arg' table:
// missing fixed parameters, extra arguments, a stack that must grow.
TEST(CFunctionCall, VarargCallsSeeTheirArguments) {
  const callcase cases[] = {
      {"local function f(a, b, ...) return lib.tostring(b) .. #{...} end return f(1)", "nil0"},
      {"local function f(a, ...) local x, y = ... return a .. x .. y .. #{...} end "
       "return f(1, 2, 3)",
       "1232"},
      {"local function f(...) return #{...} end return f() .. f(nil, nil) .. f(1, 2, 3)", "003"},
      {"local function f(a, b, ...) a = a + 10 local c = ... return a .. b .. c end "
       "return f(1, 2, 3)",
       "1123"},
      {"local function f(...) return arg.n .. lib.tostring(arg[2]) end return f(4, 5)", "25"},
      {"local function f(n, ...) if n == 0 then return #{...} end local r = f(n - 1, n, ...) "
       "return r end return f(100)",
       "100"},
  };
  for (const callcase &c : cases) EXPECT_EQ(hooked(c.source, 0), c.result) << c.source;
  EXPECT_EQ(hooked("local function f(...) return ... end f(1)", LUA_MASKCALL), "cmain cLua ");
}

TEST(CFunctionCall, OtherCallsGoLuasWay) {
  const callcase cases[] = {
      {"return callable(1) .. callable()", "tabletable"},
      {"return notcallable()", "?:0: attempt to call global 'notcallable' (a table value)"},
      {"local x = 1 x()", "?:0: attempt to call a number value"},
      {"local function f(n) return lib.type(n) .. f(n + 1) end f(1)", "?:0: stack overflow"},
      {"local function f(n) return lib.type(f(n + 1)) end f(1)", "?:0: stack overflow"},
      {"local function f() local ok, e = lib.pcall(f) return e end return f()", "C stack overflow"},
  };
  for (const callcase &c : cases) EXPECT_EQ(hooked(c.source, 0), c.result) << c.source;
}

// Count hooks: one event before each instruction when the count is 1.
int counted;
int stopafter;  // the hook removes itself after this many events (0: never)

void count(lua_State *L, lua_Debug *) {
  if (++counted == stopafter) lua_sethook(L, nullptr, 0, 0);
}

int setcounthook(lua_State *L) {
  lua_sethook(L, count, LUA_MASKCOUNT, 1);
  return 0;
}

// Runs SOURCE with a count hook of 1 set before the run (or not), the
// chunk's result and the count of events.
std::string counting(const std::string &source, bool before, int stop) {
  std::string chunk = compilelua(source);
  if (chunk.empty()) return "(no chunk)";
  lua_State *L = newstate();
  lua_register(L, "setcounthook", setcounthook);
  counted = 0;
  stopafter = stop;
  std::string r = "(not loaded)";
  if (load(L, chunk, "=test") == 0) {
    if (before) setcounthook(L);
    int st = lua_pcall(L, 0, 1, 0);
    lua_sethook(L, nullptr, 0, 0);
    r = std::string(lua_tostring(L, -1)) + (st == 0 ? " " + std::to_string(counted) : "");
  }
  closestate(L);
  return r;
}

// The chunk below runs 13 instructions: four LOADK, FORPREP, FORLOOP, three
// ADD and FORLOOP pairs, RETURN.
const char loop3[] = "local x = 0 for i = 1, 3 do x = x + i end return x";

TEST(CountHook, SeesEveryInstruction) {
  EXPECT_EQ(counting(loop3, true, 0), "6 13");
  // Set by a C function: from the instruction after its call on.
  EXPECT_EQ(counting(std::string("setcounthook() ") + loop3, false, 0), "6 13");
  // Set in a function the chunk calls: its RETURN, then the chunk's 13.
  EXPECT_EQ(counting(std::string("local function f() setcounthook() end f() ") + loop3, false, 0),
            "6 14");
}

TEST(CountHook, RemovedByItselfLetsTheRunGoOn) {
  EXPECT_EQ(counting(loop3, true, 5), "6 5");
  EXPECT_EQ(counting(std::string("setcounthook() ") + loop3, false, 1), "6 1");
}

// A count hook set by a signal's handler, as a stop request or a pause
// sets one, reaches a loop that makes no call: each kind of backward jump
// looks at the hook mask.  Each loop runs in a child process, stopped by
// the hook's error; a loop the hook never reaches is killed after 5 s.
lua_State *signalled;

void stophook(lua_State *L, lua_Debug *) { luaL_error(L, "stopped"); }

void onalarm(int) { lua_sethook(signalled, stophook, LUA_MASKCOUNT, 1); }

// In the child: 0 when SOURCE ended with the hook's error.
int stoppedbysignal(const std::string &chunk) {
  signalled = newstate();
  if (load(signalled, chunk, "=loop") != 0) return 2;
  signal(SIGALRM, onalarm);
  itimerval t = {{0, 0}, {0, 20000}};
  setitimer(ITIMER_REAL, &t, nullptr);
  int st = lua_pcall(signalled, 0, 0, 0);
  return st != 0 && std::string(lua_tostring(signalled, -1)).find("stopped") != std::string::npos
             ? 0
             : 3;
}

TEST(CountHook, SetFromASignalReachesALoopWithoutCalls) {
  const char *loops[] = {
      "while true do end",                          // JMP
      "local x = 0 while x >= 0 do x = x + 1 end",  // LT, then JMP
      "repeat until false",                         // JMP
      "local x = 0 repeat x = x + 1 until x < 0",   // LT with the JMP back
      "local t = true repeat until not t",          // TEST with the JMP back
      "for i = 1, 1e300 do end",                    // FORLOOP
      "local x for i = 1, 1e300 do x = i end",      // FORLOOP after a body
  };
  for (const char *src : loops) {
    std::string chunk = compilelua(src);
    ASSERT_FALSE(chunk.empty()) << src;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(stoppedbysignal(chunk));
    int ws = 0;
    for (int waited = 0; waitpid(pid, &ws, WNOHANG) == 0; waited++) {
      if (waited == 500) {
        kill(pid, SIGKILL);
        waitpid(pid, &ws, 0);
        break;
      }
      usleep(10000);
    }
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << src << ": the hook never came";
  }
}

// A coroutine's C function that yields ends the VM's run of the frame.
TEST(CFunctionCall, AYieldFromACFunctionResumesAfterTheCall) {
  std::string chunk = compilelua(
      "local co = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) "
      "local c = coroutine.yield(b * 2) return c .. '!' end) "
      "return co(1), co(5), co('x')");
  ASSERT_FALSE(chunk.empty());
  outcome o = run(chunk, "=test", true);
  EXPECT_EQ(o.status, 0) << o.value;
  EXPECT_EQ(o.value, "2,10,x!");
}

// pix_tonumbers against lua_tonumber and lua_isnumber, on the arguments of
// a C function that a chunk calls.
struct argcase {
  const char *name;
  const char *args;  // the argument list of the call
  int n;             // arguments asked for
  std::vector<float> values;
  unsigned isnum;
  int count;
  const char *types;  // each argument's type after the reading
};

void PrintTo(const argcase &c, std::ostream *os) { *os << c.name; }

struct probe {
  int n;
  int count;
  std::vector<float> values;
  unsigned isnum;
  std::vector<float> plain;  // lua_tonumber of each argument
  unsigned plainisnum;       // and lua_isnumber
  std::string types;         // each argument's type, after the reading
  bool nullok;               // the count and values again, without isnum
};

probe seen;

int readargs(lua_State *L) {
  seen.values.assign(size_t(seen.n), -1.0f);
  seen.count = pix_tonumbers(L, seen.n, seen.values.data(), &seen.isnum);
  seen.plain.clear();
  seen.plainisnum = 0;
  for (int i = 1; i <= seen.n; i++) {
    seen.plain.push_back(lua_tonumber(L, i));
    if (lua_isnumber(L, i)) seen.plainisnum |= 1u << (i - 1);
  }
  seen.types.clear();
  for (int i = 1; i <= lua_gettop(L); i++) seen.types += luaL_typename(L, i), seen.types += ' ';
  std::vector<float> again(size_t(seen.n), -1.0f);
  seen.nullok =
      pix_tonumbers(L, seen.n, again.data(), nullptr) == seen.count && again == seen.values;
  return 0;
}

class NumberArguments : public ::testing::TestWithParam<argcase> {};

TEST_P(NumberArguments, ReadAsLuaToNumberReadsEach) {
  const argcase &c = GetParam();
  std::string chunk = compilelua(std::string("readargs(") + c.args + ") return readargs");
  ASSERT_FALSE(chunk.empty());
  lua_State *L = newstate();
  lua_register(L, "readargs", readargs);
  seen = probe{};
  seen.n = c.n;
  ASSERT_EQ(load(L, chunk, "=test"), 0);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
  closestate(L);
  EXPECT_EQ(seen.count, c.count);
  EXPECT_EQ(seen.values, c.values);
  EXPECT_EQ(seen.isnum, c.isnum);
  EXPECT_EQ(seen.values, seen.plain);
  EXPECT_EQ(seen.isnum, seen.plainisnum);
  EXPECT_TRUE(seen.nullok);
  EXPECT_EQ(seen.types, c.types);  // a string that reads as a number stays a string
}

const argcase argcases[] = {
    {"Numbers", "1, -2.5, 300", 3, {1, -2.5f, 300}, 7, 3, "number number number "},
    {"NumericStrings", "'0x10', ' 12 ', '1e2'", 3, {16, 12, 100}, 7, 3, "string string string "},
    {"NonNumbers",
     "'abc', '', nil, true, {}",
     5,
     {0, 0, 0, 0, 0},
     0,
     5,
     "string string nil boolean table "},
    {"StringThenNumber", "'x', 5", 2, {0, 5}, 2, 2, "string number "},
    {"NumberThenNumericString", "5, '6', 7", 3, {5, 6, 7}, 7, 3, "number string number "},
    {"NumberThenNil", "5, nil, 7", 3, {5, 0, 7}, 5, 3, "number nil number "},
    {"Missing", "7", 3, {7, 0, 0}, 1, 1, "number "},
    {"None", "", 2, {0, 0}, 0, 0, ""},
    {"MoreThanAsked", "1, 2, 3, 4", 2, {1, 2}, 3, 4, "number number number number "},
    {"NoneAsked", "1, 'a'", 0, {}, 0, 2, "number string "},
};

INSTANTIATE_TEST_SUITE_P(Cases, NumberArguments, ::testing::ValuesIn(argcases),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
