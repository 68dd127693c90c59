// Crafted code that Lua 5.1's own verifier lets through and that turns
// values into pointers (or a frame's function slot into anything) is
// refused with "bad code". Each crafted chunk has a sound twin, the
// same code in the shape the compiler writes, which loads; so each
// refusal comes from the one pattern, not from a broken fixture.
#include "fuzz/chunkrun.h"
#include "tests/harden/lab.h"
#include "tests/harden/tailcallgap.h"

#include <gtest/gtest.h>

namespace {

const char *const badcode = "?: bad code in precompiled chunk";

chunkoutcome load(const proto &f) {
  std::string c = chunkof(f);
  return chunkload(reinterpret_cast<const uint8_t *>(c.data()), c.size());
}

chunkoutcome run(const proto &f) {
  std::string c = chunkof(f);
  return chunkrun(reinterpret_cast<const uint8_t *>(c.data()), c.size());
}

proto mainof(std::vector<uint32_t> code) {
  proto f;
  f.code = std::move(code);
  f.k(knumber(1)).k(knumber(3)).k(kstring("x"));  // k0 = 1, k1 = 3, k2 = "x"
  return f;
}

const int K1 = RK + 0;  // constant 1 as an RK operand

// ---- numeric loops ------------------------------------------------------------

// FORLOOP reached without its FORPREP adds the raw bits of a table to the
// step: the table's address comes back as a number.
TEST(Bypass, ForloopWithoutForprepLeaksNoPointer) {
  proto crafted = mainof({iabc(NEWTABLE, 0, 0, 0), iabx(LOADK, 1, 1), iabx(LOADK, 2, 0),
                          iasbx(FORLOOP, 0, 0), iabc(RETURN, 3, 2, 0), iabc(RETURN, 0, 1, 0)});
  chunkoutcome o = load(crafted);
  EXPECT_NE(o.load, 0);
  EXPECT_EQ(o.message, badcode);

  proto twin =
      mainof({iabc(NEWTABLE, 0, 0, 0), iabx(LOADK, 1, 1), iabx(LOADK, 2, 0), iasbx(FORPREP, 0, 0),
              iasbx(FORLOOP, 0, -1), iabc(RETURN, 3, 2, 0), iabc(RETURN, 0, 1, 0)});
  o = run(twin);
  ASSERT_EQ(o.load, 0) << o.message;
  EXPECT_NE(o.message.find("'for' initial value must be a number"), std::string::npos) << o.message;
}

// A loop: r0..r2 the loop's registers, r3 its variable; BODY between
// FORPREP and FORLOOP; BEFORE runs first. Returns r4.
proto loopwith(std::vector<uint32_t> before, std::vector<uint32_t> body) {
  std::vector<uint32_t> code = {iabx(LOADK, 0, 0), iabx(LOADK, 1, 1), iabx(LOADK, 2, 0),
                                iabx(LOADK, 4, 0)};
  code.insert(code.end(), before.begin(), before.end());
  code.push_back(iasbx(FORPREP, 0, int(body.size())));
  code.insert(code.end(), body.begin(), body.end());
  code.push_back(iasbx(FORLOOP, 0, -int(body.size()) - 1));
  code.push_back(iabc(RETURN, 4, 2, 0));
  code.push_back(iabc(RETURN, 0, 1, 0));
  return mainof(code);
}

struct loopcase {
  const char *name;
  std::vector<uint32_t> before, body;
};

// Body entries that skip the FORPREP, and body instructions that write the
// loop's registers (FORPREP's checks then no longer hold at FORLOOP).
const loopcase craftedloops[] = {
    {"JumpIntoBody", {iasbx(JMP, 0, 1)}, {iabc(ADD, 4, 4, 3)}},
    {"JumpToForloop", {iasbx(JMP, 0, 2)}, {iabc(ADD, 4, 4, 3)}},
    {"SkipOverForprep", {iabc(LOADBOOL, 5, 1, 1)}, {iabc(ADD, 4, 4, 3)}},
    {"TestThenJumpIntoBody", {iabc(TEST, 4, 0, 1), iasbx(JMP, 0, 1)}, {iabc(ADD, 4, 4, 3)}},
    {"IndexMadeTable", {}, {iabc(NEWTABLE, 0, 0, 0)}},
    {"LimitOverwritten", {}, {iabc(MOVE, 1, 4, 0)}},
    {"StepMadeNil", {}, {iabc(LOADNIL, 2, 2, 0)}},
    {"LoadnilOverAll", {}, {iabc(LOADNIL, 0, 4, 0)}},
    {"CallFrameOverLoop", {}, {iabc(CALL, 2, 1, 1)}},
    {"SelfOverStep", {}, {iabc(SELF, 1, 4, K1)}},
    {"ConcatInPlaceOverLimit", {}, {iabc(CONCAT, 5, 1, 2)}},
    {"VarargOverLoop", {}, {iabc(VARARG, 0, 2, 0)}},
    {"InnerLoopOnSameRegisters", {}, {iasbx(FORPREP, 1, 0), iasbx(FORLOOP, 1, -1)}},
};

class CraftedLoop : public ::testing::TestWithParam<loopcase> {};

TEST_P(CraftedLoop, IsRefused) {
  chunkoutcome o = load(loopwith(GetParam().before, GetParam().body));
  EXPECT_NE(o.load, 0);
  EXPECT_EQ(o.message, badcode);
}

INSTANTIATE_TEST_SUITE_P(Loops, CraftedLoop, ::testing::ValuesIn(craftedloops),
                         [](const auto &i) { return std::string(i.param.name); });

// What the compiler writes loads and runs: a sum in a register of its own,
// the loop variable reassigned, nested loops on registers above, a jump
// out of the body, concatenation on the registers above.
TEST(Bypass, CompilerShapedLoopsRun) {
  struct {
    std::vector<uint32_t> before, body;
    const char *result;
  } cases[] = {
      {{}, {iabc(ADD, 4, 4, 3)}, "7"},
      {{}, {iabc(ADD, 4, 4, 3), iabx(LOADK, 3, 1)}, "7"},
      {{}, {iabc(ADD, 4, 4, 3), iasbx(JMP, 0, 0)}, "7"},
      {{iabx(LOADK, 5, 0), iabx(LOADK, 6, 1), iabx(LOADK, 7, 0)},
       {iabx(LOADK, 5, 0), iasbx(FORPREP, 5, 1), iabc(ADD, 4, 4, 8), iasbx(FORLOOP, 5, -2)},
       "19"},
      {{}, {iabc(MOVE, 5, 4, 0), iabc(MOVE, 6, 3, 0), iabc(CONCAT, 4, 5, 6)}, "1123"},
  };
  for (auto &c : cases) {
    proto f = loopwith(c.before, c.body);
    f.code.back() = iabc(RETURN, 0, 1, 0);
    f.code[f.code.size() - 2] = iabc(RETURN, 4, 2, 0);
    std::string bytes = chunkof(f);
    chunkoutcome o = chunkrun(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    EXPECT_EQ(o.load, 0) << o.message;
    EXPECT_EQ(o.run, 0) << o.message;
  }
}

struct pairingcase {
  const char *name;
  std::vector<uint32_t> code;
};

// FORPREP and FORLOOP that are not each other's partner.
const pairingcase craftedpairs[] = {
    {"ForprepToOtherA", {iasbx(FORPREP, 0, 0), iasbx(FORLOOP, 1, -1), iabc(RETURN, 0, 1, 0)}},
    {"ForloopBackElsewhere",
     {iasbx(FORPREP, 0, 1), iabc(MOVE, 4, 3, 0), iasbx(FORLOOP, 0, -3), iabc(RETURN, 0, 1, 0)}},
    {"ForprepBackward",
     {iasbx(JMP, 0, 1), iasbx(FORLOOP, 0, 1), iasbx(FORPREP, 0, -2), iabc(RETURN, 0, 1, 0)}},
    {"ForprepToNonLoop", {iasbx(FORPREP, 0, 0), iabc(MOVE, 4, 3, 0), iabc(RETURN, 0, 1, 0)}},
    {"TwoForprepsOneForloop",
     {iasbx(FORPREP, 0, 1), iasbx(FORPREP, 0, 0), iasbx(FORLOOP, 0, -2), iabc(RETURN, 0, 1, 0)}},
    {"CrossingLoops",
     {iasbx(FORPREP, 0, 1), iasbx(FORPREP, 4, 1), iasbx(FORLOOP, 0, -3), iasbx(FORLOOP, 4, -3),
      iabc(RETURN, 0, 1, 0)}},
};

class CraftedPair : public ::testing::TestWithParam<pairingcase> {};

TEST_P(CraftedPair, IsRefused) {
  chunkoutcome o = load(mainof(GetParam().code));
  EXPECT_NE(o.load, 0);
  EXPECT_EQ(o.message, badcode);
}

INSTANTIATE_TEST_SUITE_P(Loops, CraftedPair, ::testing::ValuesIn(craftedpairs),
                         [](const auto &i) { return std::string(i.param.name); });

// ---- upvalues and frames --------------------------------------------------------

// The callee: writes the string "x" into its upvalue and returns.
proto writer() {
  proto p;
  p.nups = 1;
  p.vararg = 0;
  p.stack = 2;
  p.code = {iabx(LOADK, 0, 0), iabc(SETUPVAL, 0, 0, 0), iabc(RETURN, 0, 1, 0)};
  p.k(kstring("x"));
  return p;
}

// r0 = a closure whose upvalue is register r1; then CODE; returns r1.
proto capturing(std::vector<uint32_t> code) {
  proto f;
  f.protos.push_back(writer());
  f.code = {iabx(CLOSURE, 0, 0), iabc(MOVE, 0, 1, 0)};
  f.code.insert(f.code.end(), code.begin(), code.end());
  f.code.push_back(iabc(RETURN, 1, 2, 0));
  return f;
}

// The published pattern: the upvalue binds the slot that a later CALL
// fills with the function it calls, so the callee can overwrite its own
// frame's function slot with any value (here a string it then runs as).
TEST(Bypass, UpvalueOnCallSlotIsRefused) {
  struct {
    const char *name;
    std::vector<uint32_t> code;
  } crafted[] = {
      {"FunctionSlot", {iabc(MOVE, 1, 0, 0), iabc(CALL, 1, 1, 1)}},
      {"ArgumentSlot", {iabc(MOVE, 2, 0, 0), iabc(MOVE, 3, 0, 0), iabc(CALL, 0, 2, 1)}},
      {"OpenArguments", {iabc(MOVE, 2, 0, 0), iabc(VARARG, 3, 0, 0), iabc(CALL, 0, 0, 1)}},
      {"TailCall", {iabc(MOVE, 1, 0, 0), iabc(TAILCALL, 1, 1, 0), iabc(RETURN, 1, 0, 0)}},
      {"AfterPartialClose", {iabc(CLOSE, 2, 0, 0), iabc(MOVE, 1, 0, 0), iabc(CALL, 1, 1, 1)}},
      {"OnOneBranch",
       {iabc(TEST, 0, 0, 0), iasbx(JMP, 0, 1), iabc(CLOSE, 1, 0, 0), iabc(MOVE, 1, 0, 0),
        iabc(CALL, 1, 1, 1)}},
  };
  for (auto &c : crafted) {
    chunkoutcome o = load(capturing(c.code));
    EXPECT_NE(o.load, 0) << c.name;
    EXPECT_EQ(o.message, badcode) << c.name;
  }
}

// The compiler's shape: the call's slots lie above every open upvalue, or
// the upvalue is closed first. The callee's write lands in r1, as it should.
TEST(Bypass, UpvalueBelowCallSlotRuns) {
  std::vector<uint32_t> sound[] = {
      {iabc(MOVE, 2, 0, 0), iabc(CALL, 2, 1, 1)},
      {iabc(MOVE, 2, 0, 0), iabc(MOVE, 3, 0, 0), iabc(CALL, 2, 2, 1)},
  };
  for (auto &code : sound) {
    chunkoutcome o = run(capturing(code));
    ASSERT_EQ(o.load, 0) << o.message;
    EXPECT_EQ(o.run, 0) << o.message;
  }
  // After CLOSE 1 the upvalue is closed, and r1 is a call slot like any other.
  chunkoutcome o =
      load(capturing({iabc(CLOSE, 1, 0, 0), iabc(MOVE, 1, 0, 0), iabc(CALL, 1, 1, 1)}));
  EXPECT_EQ(o.load, 0) << o.message;
}

// A generic for calls its iterator with the frame at A+3.
TEST(Bypass, UpvalueOnIteratorFrameIsRefused) {
  auto tfor = [](int captured) {
    proto f;
    f.protos.push_back(writer());
    f.code = {iabx(CLOSURE, 0, 0),     iabc(MOVE, 0, captured, 0), iasbx(JMP, 0, 0),
              iabc(TFORLOOP, 0, 0, 1), iasbx(JMP, 0, -2),          iabc(RETURN, 0, 1, 0)};
    return f;
  };
  chunkoutcome o = load(tfor(3));
  EXPECT_EQ(o.message, badcode);
  o = load(tfor(2));
  EXPECT_EQ(o.load, 0) << o.message;
}

// An open upvalue on a loop's registers lets a callee change them under
// FORLOOP.
TEST(Bypass, UpvalueOnLoopRegistersIsRefused) {
  proto f = loopwith({}, {iabx(CLOSURE, 5, 0), iabc(MOVE, 0, 0, 0), iabc(CLOSE, 5, 0, 0)});
  f.protos.push_back(writer());
  EXPECT_EQ(load(f).message, badcode);
  proto twin = loopwith({}, {iabx(CLOSURE, 5, 0), iabc(MOVE, 0, 3, 0), iabc(CLOSE, 3, 0, 0)});
  twin.protos.push_back(writer());
  EXPECT_EQ(load(twin).load, 0) << load(twin).message;
}

// After a TAILCALL of a C function the frame goes on with its upvalues
// open: a loop on the captured register, or a call whose frame holds it,
// is refused as anywhere else. The twins capture a register below the
// danger and run to their result.
class TailcallGap : public ::testing::TestWithParam<gapchunk> {};

TEST_P(TailcallGap, CraftedIsRefusedAndTwinRuns) {
  chunkoutcome o = load(GetParam().crafted);
  EXPECT_NE(o.load, 0);
  EXPECT_EQ(o.message, badcode);
  o = run(GetParam().twin);
  ASSERT_EQ(o.load, 0) << o.message;
  EXPECT_EQ(o.message, GetParam().twinresult);
  // The same on the script heap, as the run fuzzer has it.
  std::string c = chunkof(GetParam().twin);
  chunkbounds onheap;
  onheap.scriptheap = true;
  o = chunkrun(reinterpret_cast<const uint8_t *>(c.data()), c.size(), onheap);
  EXPECT_EQ(o.message, GetParam().twinresult);
}

INSTANTIATE_TEST_SUITE_P(Upvalues, TailcallGap, ::testing::ValuesIn(gapchunks()),
                         [](const auto &i) { return std::string(i.param.name); });

// ---- open results, jump targets, debug names ------------------------------------

proto empty() {
  proto p;
  p.vararg = 0;
  p.stack = 2;
  p.code = {iabc(RETURN, 0, 1, 0)};
  return p;
}

// r1, r2, r4: functions that return nothing; r2() leaves open results
// (none), and CONSUMER takes them up to the top.
proto openresults(uint32_t consumer) {
  proto f;
  f.protos.push_back(empty());
  f.code = {
      iabx(CLOSURE, 1, 0),  iabx(CLOSURE, 2, 0), iabx(CLOSURE, 4, 0), iabc(CALL, 2, 1, 0), consumer,
      iabc(RETURN, 0, 1, 0)};
  return f;
}

// An open consumer above its producer would take a negative count of
// operands: a call whose frame starts below its function.
TEST(Bypass, OpenResultsConsumerLiesBelowProducer) {
  for (uint32_t bad :
       {iabc(CALL, 4, 0, 1), iabc(CALL, 2, 0, 1), iabc(SETLIST, 4, 0, 1), iabc(RETURN, 3, 0, 0)}) {
    chunkoutcome o = load(openresults(bad));
    EXPECT_EQ(o.message, badcode) << std::hex << bad;
  }
  for (uint32_t good : {iabc(CALL, 1, 0, 1), iabc(RETURN, 2, 0, 0)}) {
    chunkoutcome o = run(openresults(good));
    EXPECT_EQ(o.load, 0) << o.message;
    EXPECT_EQ(o.run, 0) << o.message;
  }
  proto tail = openresults(iabc(RETURN, 2, 0, 0));
  tail.code[3] = iabc(TAILCALL, 2, 1, 2);  // a tail call always leaves open results
  EXPECT_EQ(load(tail).message, badcode);
}

TEST(Bypass, JumpOntoUpvalueWordIsRefused) {
  proto f;
  f.protos.push_back(writer());
  f.code = {iasbx(JMP, 0, 1), iabx(CLOSURE, 0, 0), iabc(MOVE, 0, 1, 0), iabc(RETURN, 0, 1, 0)};
  EXPECT_EQ(load(f).message, badcode);
  f.code[0] = iasbx(JMP, 0, 0);
  EXPECT_EQ(load(f).load, 0);
}

// Error messages name upvalues by number from the names list: it holds
// every name or none, and no name is absent.
TEST(Bypass, UpvalueNamesAreAllOrNone) {
  proto inner;
  inner.nups = 2;
  inner.vararg = 0;
  inner.stack = 2;
  inner.code = {iabc(GETUPVAL, 0, 1, 0), iabc(CALL, 0, 1, 1), iabc(RETURN, 0, 1, 0)};
  auto withnames = [&](std::vector<std::string> names) {
    proto f;
    proto p = inner;
    p.upnames = std::move(names);
    f.protos.push_back(p);
    f.code = {iabc(LOADNIL, 0, 1, 0), iabx(CLOSURE, 2, 0), iabc(MOVE, 0, 0, 0),
              iabc(MOVE, 0, 1, 0),    iabc(CALL, 2, 1, 1), iabc(RETURN, 0, 1, 0)};
    return f;
  };
  EXPECT_EQ(load(withnames({"a"})).message, badcode);
  chunkoutcome o = run(withnames({"a", "b"}));
  ASSERT_EQ(o.load, 0) << o.message;
  EXPECT_NE(o.message.find("attempt to call upvalue 'b'"), std::string::npos) << o.message;
  o = run(withnames({}));
  EXPECT_NE(o.message.find("attempt to call upvalue '?'"), std::string::npos) << o.message;
}

// Through the real programs: pixdev installs the crafted chunk and PIXVM
// refuses it with the loader's message and status 1.
TEST(Bypass, RefusedByPixvmOnTheDevice) {
  tempdir dir;
  ASSERT_FALSE(dir.path.empty());
  proto leak = mainof({iabc(NEWTABLE, 0, 0, 0), iabx(LOADK, 1, 1), iabx(LOADK, 2, 0),
                       iasbx(FORLOOP, 0, 0), iabc(RETURN, 3, 2, 0), iabc(RETURN, 0, 1, 0)});
  std::vector<std::pair<std::string, proto>> crafted = {{"leak", leak}};
  for (const gapchunk &c : gapchunks()) crafted.emplace_back(c.name, c.crafted);
  for (const auto &[name, f] : crafted) {
    std::string file = dir / (name + ".chunk");
    ASSERT_TRUE(writefile(file, chunkof(f)));
    runresult r = pixdevrun(dir / (name + ".img"), {file});
    EXPECT_EQ(r.status, 1) << name << ": " << r.err;
    EXPECT_EQ(r.err, badcode) << name;
  }
}

}  // namespace
