// The game chunk as built, read field by field with a reader of its own:
// header, function records, constants, opcodes and jumps.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/game/sprites.h"
#include "tests/support/opcodes.h"
#include "tests/support/testsupport.h"

#ifdef HAVE_GAMECHUNK
#include "game/gamechunk.h"
#endif

namespace {

// Checks the built Lua chunk of the game at byte level, without going through the runtime's
// loader. For each test the fixture loads the file, skips the 12 header bytes and has Reader turn
// the rest into a tree of Func records, main function at the root. The tests then search the
// constants and decode the instruction words of that tree. Reader's single cursor moves only
// forward, so fields must be read in exactly the order they are stored; its final position is kept
// to show that no bytes follow the main function.
constexpr int EXCESS = 32765;

// The tag decides which member counts: num for tag 3, str for tag 4. The other one stays at its
// zero or empty value.
struct Konst {
  uint8_t tag;
  float num;
  std::string str;
};

// Of the source name only its presence is kept, and of the three debug lists only their counts.
struct Func {
  bool hassource;
  int line, lastline;
  uint8_t nups, nparams, vararg, maxstack;
  std::vector<uint32_t> code;
  std::vector<Konst> k;
  std::vector<Func> nested;
  int nlines, nlocals, nupnames;
};

int opof(uint32_t i) { return int(i & 0x3F); }
int aof(uint32_t i) { return int((i >> 6) & 0xFF); }
int cof(uint32_t i) { return int((i >> 14) & 0x1FF); }
int bxof(uint32_t i) { return int(i >> 14); }
// The signed jump distance is stored with EXCESS added, so a stored 32765 means 0 and 32606 means
// -159.
int sbxof(uint32_t i) { return bxof(i) - EXCESS; }
bool isjump(uint32_t i) { return opof(i) == JMP || opof(i) == FORLOOP || opof(i) == FORPREP; }

// Reads the device layout; a short or malformed chunk sets `bad`.
struct Reader {
  const std::vector<uint8_t> &d;
  size_t p = 0;
  bool bad = false;

  // Assembles n bytes, lowest first. Running past the end moves the cursor to the end and yields
  // 0, so later counts also read as 0 and the loops in func() stop.
  uint32_t u(int n) {
    if (p + size_t(n) > d.size()) {
      bad = true;
      p = d.size();
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v |= uint32_t(d[p + size_t(i)]) << (8 * i);
    p += size_t(n);
    return v;
  }
  // Counts and line numbers are two bytes wide and must fit a signed 16-bit int. A larger value is
  // still returned, so callers' loops test bad as well as the count.
  int integer() {
    uint32_t v = u(2);
    if (v > 32767) bad = true;
    return int(v);
  }
  // The stored length includes the closing zero byte: "QUIT" is stored with length 5. Length 0
  // means no string at all, which differs from an empty string, stored with length 1.
  std::string str(bool *present) {
    uint32_t n = u(2);
    *present = n != 0;
    if (n == 0 || p + n > d.size()) {
      if (n) bad = true;
      return {};
    }
    std::string s(reinterpret_cast<const char *>(&d[p]), n - 1);
    if (d[p + n - 1] != 0) bad = true;
    p += n;
    return s;
  }
  // Calls itself for the nested functions, which lie between the constants and the debug counts of
  // their parent.
  Func func() {
    Func f{};
    bool present;
    str(&f.hassource);
    f.line = integer();
    f.lastline = integer();
    f.nups = uint8_t(u(1));
    f.nparams = uint8_t(u(1));
    f.vararg = uint8_t(u(1));
    f.maxstack = uint8_t(u(1));
    for (int n = integer(); n > 0 && !bad; n--) f.code.push_back(u(4));
    for (int n = integer(); n > 0 && !bad; n--) {
      Konst c{uint8_t(u(1)), 0, {}};
      if (c.tag == 3) {
        // The float's four bytes are read as an integer and copied bit for bit; a cast would
        // convert the value instead.
        uint32_t w = u(4);
        std::memcpy(&c.num, &w, 4);
      } else if (c.tag == 4) {
        c.str = str(&present);
        if (!present) bad = true;
      } else {
        bad = true;
      }
      f.k.push_back(c);
    }
    for (int n = integer(); n > 0 && !bad; n--) f.nested.push_back(func());
    // Nothing is read after each count, so the cursor stays in step only while all three are zero,
    // as FunctionRecords requires.
    f.nlines = integer();
    f.nlocals = integer();
    f.nupnames = integer();
    return f;
  }
};

std::string chunkpath() { return bin("balloon.chunk"); }

// Exact match on string constants; gives the index, or -1 if absent, so the tests compare the
// result with 0.
int findstr(const Func &f, const std::string &s) {
  for (size_t i = 0; i < f.k.size(); i++)
    if (f.k[i].tag == 4 && f.k[i].str == s) return int(i);
  return -1;
}

class Chunk : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so the tests can rely on a fully
  // parsed main.
  void SetUp() override {
    std::string file = readfile(chunkpath());
    bytes.assign(file.begin(), file.end());
    ASSERT_FALSE(bytes.empty()) << "no chunk at " << chunkpath();
    Reader r{bytes};
    r.p = 12;
    main = r.func();
    ASSERT_FALSE(r.bad) << "malformed record near byte " << r.p;
    end = r.p;
  }
  // The nested functions in source order, named as the game defines them.
  const Func &fn(int i) { return main.nested.at(size_t(i)); }
  std::vector<uint8_t> bytes;
  Func main;
  size_t end = 0;
};

// Indexes into main.nested, in source order. Reordering the game's functions means changing this
// list together with marker and number in FunctionRecords.
enum { DESS, EXE, BOUGER, ENTOURE, DESSIN, LOOP, DEP, FIN };

TEST_F(Chunk, HeaderAndNothingAfterTheMainFunction) {
  const uint8_t header[12] = {0x1B, 0x4C, 0x75, 0x61, 0x51, 0, 1, 2, 2, 4, 4, 0};
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(0, std::memcmp(bytes.data(), header, 12));
  EXPECT_EQ(end, bytes.size());
}

#ifdef HAVE_GAMECHUNK
TEST_F(Chunk, EmbeddedArrayIsTheChunkFile) {
  // Sizes must agree first, or the comparison below could read beyond the shorter array.
  ASSERT_EQ(gamechunk_size, bytes.size());
  EXPECT_EQ(0, std::memcmp(gamechunk, bytes.data(), bytes.size()));
}
#endif

TEST_F(Chunk, FunctionRecords) {
  EXPECT_EQ(main.nparams, 0);
  EXPECT_EQ(main.nups, 0);
  EXPECT_EQ(main.vararg, 2);
  EXPECT_EQ(main.line, 0);
  EXPECT_EQ(main.lastline, 0);
  ASSERT_EQ(main.nested.size(), 8u);

  // Each function is recognised by a constant only it holds; they must come
  // in the order the source defines them, and the line fields must say so.
  const char *marker[8] = {"random",         nullptr, nullptr,    nullptr,
                           "collectgarbage", nullptr, "DEMARRER", nullptr};
  // Used only where marker is null; the zeros at 0, 4 and 6 are fillers.
  const float number[8] = {0, 16, -100, 128, 0, -20, 0, 1000};
  int prevline = 0;
  for (int i = 0; i < 8; i++) {
    const Func &f = fn(i);
    SCOPED_TRACE("nested function " + std::to_string(i));
    EXPECT_EQ(f.nparams, 0);
    EXPECT_EQ(f.vararg, 0);
    EXPECT_TRUE(f.nested.empty());
    // Strictly after the previous function's last line, so two functions may not share a line.
    EXPECT_GT(f.line, prevline);
    EXPECT_GE(f.lastline, f.line);
    prevline = f.lastline;
    bool found = false;
    for (const Konst &c : f.k)
      found |= marker[i] ? (c.tag == 4 && c.str == marker[i]) : (c.tag == 3 && c.num == number[i]);
    EXPECT_TRUE(found);
  }

  std::vector<const Func *> all{&main};
  for (const Func &f : main.nested) all.push_back(&f);
  for (const Func *f : all) {
    EXPECT_FALSE(f->hassource);
    EXPECT_EQ(f->nlines, 0);
    EXPECT_EQ(f->nlocals, 0);
    EXPECT_EQ(f->nupnames, 0);
    EXPECT_LE(f->maxstack, 250);
    ASSERT_FALSE(f->code.empty());
    EXPECT_EQ(opof(f->code.back()), RETURN);
  }
}

TEST_F(Chunk, ConstantsAreWholeNumbersAndStrings) {
  std::vector<const Func *> all{&main};
  for (const Func &f : main.nested) all.push_back(&f);
  for (const Func *f : all)
    for (const Konst &c : f->k) {
      ASSERT_TRUE(c.tag == 3 || c.tag == 4) << "tag " << int(c.tag);
      if (c.tag == 3) {
        EXPECT_EQ(c.num, float(int(c.num)));
        EXPECT_GE(c.num, -100.0f);
        EXPECT_LE(c.num, 1000.0f);
      }
    }
}

TEST_F(Chunk, SpriteStringsAndScreenTexts) {
  for (const auto &s : {sprites::aim(), sprites::balloon(), sprites::pop()}) {
    // Built from the iterators so that zero bytes inside a sprite are kept.
    std::string want(s.begin(), s.end());
    EXPECT_GE(findstr(main, want), 0) << "sprite string of " << want.size() << " bytes";
  }
  EXPECT_EQ(sprites::aim().size(), 14u);
  EXPECT_EQ(sprites::balloon().size(), 101u);
  EXPECT_EQ(sprites::pop().size(), 101u);

  for (const char *t : {"DEMARRER", "NIVEAU", "DEVELOPPE PAR ZOL"})
    EXPECT_GE(findstr(fn(DEP), t), 0) << t;
  for (const char *t : {"SCORE:", "F1:", "QUIT"}) EXPECT_GE(findstr(fn(DESSIN), t), 0) << t;
  EXPECT_GE(findstr(fn(FIN), "SCORE:"), 0);
}

TEST_F(Chunk, OpcodesAreTheGamesEighteen) {
  const std::set<int> allowed{MOVE,     LOADK, GETUPVAL, GETGLOBAL, GETTABLE, SETGLOBAL,
                              SETUPVAL, ADD,   SUB,      DIV,       JMP,      EQ,
                              LT,       CALL,  RETURN,   FORLOOP,   FORPREP,  CLOSURE};
  std::set<int> used;
  for (uint32_t i : main.code) used.insert(opof(i));
  for (const Func &f : main.nested)
    for (uint32_t i : f.code) used.insert(opof(i));
  // Equality works both ways: no other opcode may appear, and each of these must be used at least
  // once.
  EXPECT_EQ(used, allowed);
}

TEST_F(Chunk, JumpsWithTheStoredExcess) {
  int longest = 0;
  std::vector<const Func *> all{&main};
  for (const Func &f : main.nested) all.push_back(&f);
  for (const Func *f : all) {
    int n = int(f->code.size());
    for (int pc = 0; pc < n; pc++) {
      uint32_t i = f->code[size_t(pc)];
      if (!isjump(i)) continue;
      EXPECT_EQ(bxof(i) >> 16, 0) << "top bits of Bx";
      // Distances count from the instruction after the jump. A FORPREP at 10 with distance 4 lands
      // on 15; the FORLOOP there needs -5 to return to 11, the first body instruction.
      int to = pc + 1 + sbxof(i);
      ASSERT_GE(to, 0);
      ASSERT_LT(to, n);
      if (opof(i) == FORPREP) {
        EXPECT_EQ(opof(f->code[size_t(to)]), FORLOOP);
        EXPECT_EQ(to + 1 + sbxof(f->code[size_t(to)]), pc + 1) << "FORLOOP back to the body";
      }
      // Starting from 0, this keeps forward distances only; backward jumps are negative and never
      // raise it.
      longest = std::max(longest, sbxof(i));
    }
  }
  EXPECT_EQ(longest, 153);

  // The play loop is closed by the backward jump to its loop head.
  const Func &loop = fn(LOOP);
  // Keeps the last backward jump found; with none it stays 0 and the comparison fails.
  uint32_t back = 0;
  for (uint32_t i : loop.code)
    if (opof(i) == JMP && sbxof(i) < 0) back = i;
  EXPECT_EQ(back, 0x1FD78016u);
  EXPECT_EQ(sbxof(back), -159);
}

// The seven references are taken first; the play loop never looks into g,
// the title menu looks up only g.fill and g.letter.
TEST_F(Chunk, DeviceFunctionsThroughReferences) {
  const char *refs[7] = {"key", "pixl", "refresh", "clear", "sprite", "letter", "state"};
  ASSERT_GE(main.code.size(), 14u);
  for (int r = 0; r < 7; r++) {
    // Each reference takes two instructions: load g into register r, then index it by name.
    uint32_t get = main.code[size_t(2 * r)], index = main.code[size_t(2 * r + 1)];
    ASSERT_EQ(opof(get), GETGLOBAL);
    EXPECT_EQ(main.k.at(size_t(bxof(get))).str, "g");
    ASSERT_EQ(opof(index), GETTABLE);
    // An operand of 256 or more names a constant, not a register: 257 is constant 1.
    ASSERT_GE(cof(index), 256);
    EXPECT_EQ(main.k.at(size_t(cof(index) - 256)).str, refs[r]);
    EXPECT_EQ(aof(get), r);
  }
  // A global or field looked up by a fixed name needs that name among the function's constants, so
  // its absence shows there is no such lookup.
  EXPECT_LT(findstr(fn(LOOP), "g"), 0);
  EXPECT_GE(findstr(fn(DEP), "letter"), 0);
  EXPECT_GE(findstr(fn(DEP), "fill"), 0);
  for (const char *name : {"key", "refresh", "clear", "state", "sprite"})
    EXPECT_LT(findstr(fn(DEP), name), 0) << name;
  for (int i : {DESS, FIN}) {
    EXPECT_GE(findstr(fn(i), "g"), 0);
    for (const char *name : refs) EXPECT_LT(findstr(fn(i), name), 0) << name;
  }
  for (int i : {EXE, BOUGER, ENTOURE, DESSIN}) EXPECT_LT(findstr(fn(i), "g"), 0);
}

}  // namespace
