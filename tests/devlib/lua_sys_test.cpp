// lua_sys_test.cpp: keys, number entry, the console and the system functions
// of g from real chunks run on the simulated device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/image.h"
#include "tests/support/testsupport.h"

namespace {

// ---- number entry -------------------------------------------------------------
// The script waits for a sync key (the "up" key, pressed at SYNC ms), then
// starts number entry. Entry polls about every 0.4 s from then on, so poll k
// falls near SYNC + 400 k; a key meant for poll k is held for the 380 ms
// around that time.
constexpr int SYNC = 8000;

struct press {
  int poll;
  const char *key;
};

std::string keyscript(const std::vector<press> &presses) {
  std::string s = std::to_string(SYNC) + " down up\n" + std::to_string(SYNC + 100) + " up up\n";
  for (const auto &p : presses) {
    s += std::to_string(SYNC + 400 * p.poll - 190) + " down " + p.key + "\n";
    s += std::to_string(SYNC + 400 * p.poll + 190) + " up " + p.key + "\n";
  }
  return s;
}

// The prompt is pasted in as Lua source, so a string needs its own quotes and an empty prompt
// makes a call without arguments. The "=" marks where the entry's own output ends.
std::string entryscript(const std::string &prompt) {
  return "while g.key(9, 2) == 0 do g.wait(1) end\n"
         "local v = g.inputnum(" +
         prompt +
         ")\n"
         "g.print(\"=\") g.print(v)\n";
}

// Printed ahead of the digits for the prompt "N": once at the start, with nothing typed, and again
// after each digit or deletion taken. Expected texts therefore begin with H + H.
const std::string H = "Veuillez inserer une valeur:\nN\n\n";

struct entrycase {
  const char *what;
  std::vector<press> presses;
  std::string printed;
};

TEST(DevlibInput, NumberEntryByKeys) {
  // Validate and cancel end the entry without a redraw, cancel giving -1; delete with nothing
  // typed causes no redraw either. 40000 shows that values above 32767 pass. With 3 and 0 held at
  // the same poll, 0 is taken.
  const entrycase cases[] = {
      {"123",
       {{1, "1"}, {2, "2"}, {3, "3"}, {4, "validate"}},
       H + H + "1" + H + "12" + H + "123" + "=123"},
      {"delete",
       {{1, "1"}, {2, "2"}, {3, "delete"}, {4, "5"}, {5, "validate"}},
       H + H + "1" + H + "12" + H + "1" + H + "15" + "=15"},
      {"delete with nothing typed", {{1, "delete"}, {2, "5"}, {3, "validate"}}, H + H + "5" + "=5"},
      {"cancel", {{1, "1"}, {2, "cancel"}}, H + H + "1" + "=-1"},
      {"40000",
       {{1, "4"}, {2, "0"}, {3, "0"}, {4, "0"}, {5, "0"}, {6, "validate"}},
       H + H + "4" + H + "40" + H + "400" + H + "4000" + H + "40000" + "=40000"},
      {"lowest digit wins", {{1, "3"}, {1, "0"}, {2, "validate"}}, H + H + "0" + "=0"},
  };
  for (const auto &c : cases) {
    luarun r = runlua(entryscript("\"N\""), keyscript(c.presses));
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.printed(), c.printed) << c.what;
  }
}

TEST(DevlibInput, NumberEntryStopsAtTheLimit) {
  std::vector<press> p;
  const char *digits[] = {"2", "1", "4", "7", "4", "8", "3", "6", "4", "8", "7"};
  // Digits go to polls 1 to 11. At poll 10 the 8 would make 2147483648, one above the largest
  // signed 32-bit value, so it is dropped and entry goes on; the 7 at poll 11 gives exactly
  // 2147483647.
  for (int i = 0; i < 11; i++) p.push_back({i + 1, digits[i]});
  p.push_back({12, "validate"});
  luarun r = runlua(entryscript("\"N\""), keyscript(p));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string out = r.printed();
  // After 214748364 the 8 is ignored (no redraw), the 7 taken.
  EXPECT_NE(out.find(H + "214748364" + H + "2147483647=2.14748e+09"), std::string::npos) << out;
  EXPECT_EQ(out.find("2147483648"), std::string::npos);
}

TEST(DevlibInput, HeldDigitRepeatsEveryPoll) {
  std::string keys = keyscript({{6, "validate"}});
  // Held from 8210 to 9790, the key covers the polls near 8400, 8800, 9200 and 9600, hence four
  // ones. The poll near 10000 finds no key, and validate is read near 10400.
  keys += std::to_string(SYNC + 400 - 190) + " down 1\n";
  keys += std::to_string(SYNC + 1600 + 190) + " up 1\n";
  luarun r = runlua(entryscript("\"N\""), keys);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.printed(), H + H + "1" + H + "11" + H + "111" + H + "1111" + "=1111");
}

TEST(DevlibInput, NumberEntryPromptsAndModes) {
  struct promptcase {
    const char *prompt, *shown;
  };
  // Validate is already down when the sync key starts the entry and stays down 300 ms longer, so
  // the first poll ends it: one header, no digits, result 0.
  std::string keys = std::to_string(SYNC - 500) + " down validate\n" + std::to_string(SYNC + 300) +
                     " up validate\n" + keyscript({});
  for (auto c : {promptcase{"\"N\"", "N"}, promptcase{"{}", "(null)"}, promptcase{"12.5", "12.5"},
                 promptcase{"", "(null)"}}) {
    luarun r = runlua(entryscript(c.prompt), keys);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.printed(), std::string("Veuillez inserer une valeur:\n") + c.shown + "\n\n=0");
  }
  // In buffered mode number entry must return nil by itself; no keys are scripted here that could
  // end it.
  luarun b = runlua("g.refresh() local v = g.inputnum(\"N\") g.setcolor(1) g.print(v)");
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(b.printed(), "nil");
}

TEST(DevlibInput, KeyReadsTheMatrixNow) {
  // Row and column are cut to their low bytes, so 257 reads as 1 and 258 as 2, and both find the
  // held key. The two waits make 400 units of 20 ms, 8 s, to get past the release at 10000 ms; a
  // single g.wait(400) would count as only 144 units.
  luarun r = runlua(R"(
    local t = { g.key(2, 1), g.key(2, 7), g.key(2, 0), g.key(2, 257), g.key(258, 1) }
    local n1, n2 = g.key(2), g.key(2, 1, 0)
    g.wait(200) g.wait(200)
    t[6] = g.key(2, 1)
    for i = 1, 6 do g.print(t[i]) g.print(" ") end
    g.print(n1) g.print(n2)
  )",
                    "0 down 1\n" + std::to_string(SYNC + 2000) + " up 1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.printed(), "1 0 0 1 1 0 nilnil");
}

TEST(DevlibInput, PrintWritesStringsNumbersNilBooleans) {
  luarun r = runlua(R"(
    g.print(12) g.print("|") g.print(0.5) g.print("|") g.print(nil) g.print("|")
    g.print({}) g.print() g.print(true) g.print(false) g.print("|")
    g.print(1000000) g.print("|") g.print("a\000b") g.print("|") g.print("x", "y")
    g.refresh() g.print("hidden") g.setcolor(1) g.print("|shown")
  )");
  ASSERT_EQ(r.status, 0) << r.err;
  // A table and an empty call print nothing, a string ends at its zero byte, and only the first of
  // two arguments is written. Numbers show six significant digits, so 1000000 becomes 1e+06.
  EXPECT_EQ(r.printed(), "12|0.5|nil|truefalse|1e+06|a|x|shown");
}

// ---- system functions -----------------------------------------------------------

TEST(DevlibSys, WaitTakesTheLowByteInTwentiethsOfASecond) {
  // From the sync key on: g.wait(1000) waits 232 units, 4.64 s; 256 and 0
  // wait (almost) nothing.
  struct waitcase {
    const char *waits;
    int until;
    const char *printed;
  };
  // 1000 is 3 * 256 + 232, and 232 units of 20 ms are 4640 ms; the first two rows stop the run 100
  // ms before and after that moment. In the third row, wrong argument counts must not wait either.
  const waitcase cases[] = {
      {"g.wait(1000)", SYNC + 4640 - 100, ""},
      {"g.wait(1000)", SYNC + 4640 + 100, "x"},
      {"g.wait(256) g.wait(0) g.wait(1, 2) g.wait()", SYNC + 100, "x"},
  };
  for (const auto &c : cases) {
    luarun r = runlua(std::string("while g.key(9, 2) == 0 do end ") + c.waits + " g.print(\"x\")",
                      keyscript({}), {"--until", std::to_string(c.until)});
    EXPECT_EQ(r.printed(), c.printed) << c.waits << " until " << c.until;
    EXPECT_EQ(r.status, *c.printed ? 0 : 124) << c.waits << " until " << c.until;
  }
}

// The generator as defined: seeded from the three port bytes at every call.
int expectedrandom(uint32_t a, uint32_t b, uint32_t c, uint32_t m) {
  // Unsigned arithmetic wraps at 32 bits. Ports 1, 2, 3 give 15 * 1103515245 + 12345, which wraps
  // to 3667839132; its upper half is 55966, and for m = 6 the result is 55966 * 6 >> 16 = 5.
  uint32_t s = (10 * a + b + c) * 1103515245u + 12345u;
  return int(((s >> 16) * m) >> 16);
}

TEST(DevlibSys, RandomFromFixedPorts) {
  struct portcase {
    uint32_t a, b, c;
  };
  for (auto p : {portcase{1, 2, 3}, portcase{200, 100, 50}, portcase{255, 255, 255}}) {
    luarun r = runlua(
        R"(
      for _, m in lib.ipairs({6, 6, 255, 256, 0, 300, 44, 1}) do
        g.print(g.random(m)) g.print(" ")
      end
      local n1, n2 = g.random(), g.random(1, 2)
      g.print(n1) g.print(n2)
    )",
        "",
        {"--random", std::to_string(p.a) + "," + std::to_string(p.b) + "," + std::to_string(p.c)});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string want;
    // The low bytes of the script's arguments: 256 becomes 0 and 300 becomes 44. Equal arguments
    // must give equal results, since the fixed ports yield the same seed at each call.
    for (uint32_t m : {6u, 6u, 255u, 0u, 0u, 44u, 44u, 1u})
      want += std::to_string(expectedrandom(p.a, p.b, p.c, m)) + " ";
    EXPECT_EQ(r.printed(), want + "nilnil");
  }
}

TEST(DevlibSys, IntRoundsHalvesAwayFromZero) {
  luarun r = runlua(R"(
    for _, x in lib.ipairs({2.5, -2.5, 2.4, 3.5, -3.5, 0.5, 7, 1e10, -0.4, 16777215}) do
      g.print(g.int(x)) g.print(" ")
    end
    local n1, n2 = g.int(), g.int(1, 2)
    g.print(n1) g.print(n2)
  )");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.printed(), "3 -3 2 4 -4 1 7 1e+10 -0 1.67772e+07 nilnil");
}

TEST(DevlibSys, StateSavesAndRestoresTheBackBuffer) {
  // g.pixl(6, 6, 4) darkens dot (5, 5), g.pixl(7, 7, 4) dot (6, 6).
  struct statecase {
    const char *what, *script;
    int at55, at66;
  };
  // With one argument, 1 saves the buffer and 2 puts it back. In direct mode g.state(1) drops the
  // snapshot, and the later restore then blanks the buffer, so the dot at (6, 6) goes too. 259 has
  // the low byte 3 and does nothing.
  const statecase cases[] = {
      {"save, draw, restore", "g.pixl(6, 6, 4) g.state(1) g.clear() g.pixl(7, 7, 4) g.state(2)", 1,
       0},
      {"released in direct mode: restore is blank",
       "g.pixl(6, 6, 4) g.state(1) g.setcolor(1) g.state(1) g.refresh() g.pixl(7, 7, 4) g.state(2)",
       0, 0},
      {"other values do nothing",
       "g.pixl(6, 6, 4) g.state(1) g.clear() g.pixl(7, 7, 4) g.state(3) g.state(259)"
       " g.state(1, 2, 3)",
       0, 1},
      {"kept across a refresh", "g.pixl(6, 6, 4) g.state(1) g.clear() g.refresh() g.state(2)", 1,
       0},
  };
  for (const auto &c : cases) {
    luarun r = runlua(std::string("g.refresh() g.clear() ") + c.script);
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(r.backdot(k, 5, 5), c.at55) << c.what;
      EXPECT_EQ(r.backdot(k, 6, 6), c.at66) << c.what;
    }
  }
}

TEST(DevlibSys, StateMakesNoSnapshotWithoutHeapRoom) {
  // The script fills the heap until 5000 bytes or less are left, then asks
  // for a snapshot: nothing is saved, so the restore changes nothing.
  luarun r = runlua(R"(
    local head = nil
    while g.misc(1) > 4800 do head = { head } end
    g.refresh() g.fill(4) g.state(1) g.fill(0) g.state(2)
    g.setcolor(1) g.print(g.misc(1) <= 5000)
  )");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.printed(), "true");
  // Had the black fill been saved, the restore would have brought it back over g.fill(0), so a
  // single non-zero byte means a snapshot was made.
  int dark = 0;
  for (int k = 0; k < 3; k++)
    for (int i = 0; i < 1024; i++) dark += r.backplane(k)[i] != 0;
  EXPECT_EQ(dark, 0);
}

TEST(DevlibSys, HeapRoomIsInDeviceBytesAndFallsToNothingAtErr) {
  // With the collector stopped nothing is freed, so every table the script
  // makes lowers g.misc(1). The figure starts within the device's 49152
  // bytes, never exceeds them, and is nearly 0 when "ERR" comes. Only
  // booleans are printed afterwards: making a string would need memory.
  luarun r = runlua(R"(
    lib.collectgarbage("stop")
    local first = g.misc(1)
    local last, rises, over, head = first, 0, 0, nil
    local ok, e = lib.pcall(function()
      while true do
        head = { head, 1, 2, 3 }
        local room = g.misc(1)
        if room >= last then rises = rises + 1 end
        if room > 49152 then over = over + 1 end
        last = room
      end
    end)
    g.print(first > 40000 and first <= 49152) g.print(rises == 0) g.print(over == 0)
    g.print(ok == false and e == "ERR") g.print(last < 100)
  )");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.printed(), "truetruetruetruetrue");
}

TEST(DevlibSys, MiscResultsAndMessages) {
  luarun r = runlua(R"(
    g.print(g.misc(2)) g.print("|") g.print(g.misc("2")) g.print("|")
    g.print(g.misc(4)) g.print("|") g.print(g.misc(1.5)) g.print("|")
    g.print(g.misc()) g.print("|") g.misc(1, 2) g.print("|")
    local room = g.misc(1)
    g.print(room > 1000) g.print("|")
    g.refresh() local q = g.misc(7) g.misc() g.setcolor(1) g.print(q)
  )");
  ASSERT_EQ(r.status, 0) << r.err;
  // 4 and 1.5, which is not truncated, print a message and return -1. A wrong argument count
  // prints the short message and returns no value, so g.print adds nothing. In buffered mode the
  // message for 7 is hidden but the short one still appears.
  EXPECT_EQ(r.printed(),
            "100|100|error call misc:parameter is wrong:4.000000-1|"
            "error call misc:parameter is wrong:1.500000-1|error call misc|error call misc|"
            "true|error call misc-1");
}

TEST(DevlibSys, MiscRaisesForANonNumber) {
  luarun r = runlua("g.misc(\"x\") g.print(\"after\")");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.printed(), "");
  EXPECT_NE(r.err.find("bad argument #1 to 'misc' (number expected, got string)"),
            std::string::npos)
      << r.err;
  // Lua takes the function name in this message from the calling code; through pcall there is
  // none, so it reads '?'.
  luarun c = runlua("local ok, e = lib.pcall(g.misc, {}) g.print(ok) g.print(\" \") g.print(e)");
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.printed(), "false bad argument #1 to '?' (number expected, got table)");
}

TEST(DevlibSys, MiscThreeLeavesAtOnceAndPutsTheDeviceBack) {
  // g.misc(3) ends the run with grey mode on and the contrast changed, so the exit itself has to
  // undo both; the calls after it must not run.
  luarun r = runlua("g.setcolor(0) g.cont(1) g.misc(3) g.setcolor(1) g.print(\"after\")");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.printed(), "");
  EXPECT_EQ(settingsdiff(freshimage(), r), "");
}

TEST(DevlibSys, ContStepsByTruncatedArgument) {
  struct contcase {
    const char *script;
    uint8_t contrast;
  };
  // One step changes the byte by 2, and only arguments that truncate to 1 or -1 take a step.
  // Leaving grey mode puts back the recorded level: in the last row that is +2, so the second
  // g.cont(1), which reached +4, is undone.
  const contcase cases[] = {
      {"g.cont(1.9)", FRESH_CONTRAST + 2},
      {"g.cont(2) g.cont() g.cont(0.9) g.cont(-0.5)", FRESH_CONTRAST},
      {"g.cont(-1) g.cont(-1.7)", FRESH_CONTRAST - 4},
      {"g.cont(1, 5)", FRESH_CONTRAST + 2},
      {"g.setcolor(0) g.cont(-1) g.cont(-1) g.setcolor(1)", FRESH_CONTRAST},
      // The first switch records the level even when it switches nothing.
      {"g.cont(1) g.setcolor(1) g.cont(1) g.setcolor(0) g.setcolor(1)", FRESH_CONTRAST + 2},
  };
  for (const auto &c : cases) {
    luarun r = runlua(c.script);
    ASSERT_EQ(r.status, 0) << c.script << ": " << r.err;
    EXPECT_EQ(r.mem()[LIN_CONTRAST], c.contrast) << c.script;
  }
}

}  // namespace
