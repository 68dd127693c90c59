// The VM's run-time tests at work: this file is built against two test
// builds of the runtime VM that accept crafted code the real one refuses.
//   harden_gap_test        the code checks' old TAILCALL reading, where a
//                          tail call closes every upvalue, put back;
//   harden_unchecked_test  no code-shape checks at all, and no test for
//                          open upvalues on a call's frame.
// Each crafted chunk is loaded (so the build did let it through) and must
// end with the Lua error of the run-time test that stops it: never with a
// memory access, which the sanitizer build would report.
#include "fuzz/chunkrun.h"
#include "tests/harden/lab.h"
#include "tests/harden/tailcallgap.h"

#include <gtest/gtest.h>

namespace {

struct stopcase {
  std::string name;
  proto chunk;
  std::string message;
};

void PrintTo(const stopcase &c, std::ostream *os) { *os << c.name; }

const char *const fornumber = "?:0: 'for' initial value must be a number";
const char *const replaced = "function of a running frame replaced";

std::vector<stopcase> cases() {
  std::vector<gapchunk> g = gapchunks();
#ifndef PIX_TEST_NO_SHAPECHECK
  // The gap alone: the open upvalue is seen by the loop's test and by the
  // call's.
  return {{g[0].name, g[0].crafted, fornumber},
          {g[1].name, g[1].crafted, "?:0: call frame over an open upvalue"},
          {g[2].name, g[2].crafted, "?:0: call frame over an open upvalue"}};
#else
  // The frame's function is found replaced when the callee is re-entered.
  std::vector<stopcase> all = {{g[0].name, g[0].crafted, fornumber},
                               {g[1].name, g[1].crafted, replaced},
                               {g[2].name, g[2].crafted, replaced}};
  auto mainof = [](std::vector<uint32_t> code) {
    proto f;
    f.code = std::move(code);
    f.k(knumber(1));
    return f;
  };
  // An open call whose function lies above the open results' top.
  proto empty;
  empty.vararg = 0;
  empty.stack = 2;
  empty.code = {iabc(RETURN, 0, 1, 0)};
  proto open = mainof({iabx(CLOSURE, 2, 0), iabx(CLOSURE, 4, 0), iabc(CALL, 2, 1, 0),
                       iabc(CALL, 4, 0, 1), iabc(RETURN, 0, 1, 0)});
  open.protos.push_back(empty);
  all.push_back({"OpenCallAboveTop", open, "?:0: call frame above the stack top"});
  // The same with a C function as the callee, which the VM calls itself,
  // loaded above the slots the open call's callee fills with nil.
  proto openc;
  openc.code = {iabx(GETGLOBAL, 6, 0), iabc(GETTABLE, 6, 6, RK + 1), iabx(CLOSURE, 2, 0),
                iabc(CALL, 2, 1, 0),   iabc(CALL, 6, 0, 1),          iabc(RETURN, 0, 1, 0)};
  openc.k(kstring("lib")).k(kstring("type"));
  openc.protos.push_back(empty);
  all.push_back({"OpenCCallAboveTop", openc, "?:0: call frame above the stack top"});
  // Sizes an int cannot decode or count.
  all.push_back({"TableSizeByte", mainof({iabc(NEWTABLE, 0, 511, 0), iabc(RETURN, 0, 1, 0)}),
                 "?:0: table overflow"});
  all.push_back({"SetlistCount",
                 mainof({iabc(NEWTABLE, 0, 0, 0), iabx(LOADK, 1, 0), iabc(SETLIST, 0, 1, 0),
                         0x7fffffffu, iabc(RETURN, 0, 1, 0)}),
                 "?:0: table overflow"});
  return all;
#endif
}

// The suite is named for the build, so the two builds' tests differ in ctest.
#ifdef PIX_TEST_NO_SHAPECHECK
#define RUNCHECK UncheckedVm
#else
#define RUNCHECK TailcallGapVm
#endif

class RUNCHECK : public ::testing::TestWithParam<stopcase> {};

TEST_P(RUNCHECK, StopsWithLuaError) {
  std::string bytes = chunkof(GetParam().chunk);
  chunkoutcome o = chunkrun(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  ASSERT_EQ(o.load, 0) << "this build refuses it: " << o.message;
  EXPECT_NE(o.run, 0);
  EXPECT_EQ(o.message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Crafted, RUNCHECK, ::testing::ValuesIn(cases()),
                         [](const auto &i) { return i.param.name; });

// LOADBOOL with C >= 2 skips the next instruction as C = 1 does, a skip
// Lua's checks look at only for C = 1: past the end of the code ("end"),
// and over a SETLIST onto its count word, run as a SETUPVAL of upvalue 200
// ("count"). The loader makes C 1, so the skip is checked and the chunk
// refused, whatever the shape checks would say.
TEST_F(RUNCHECK, LoadboolSkipIsCheckedForEveryC) {
  for (int c : {2, 3, 511}) {
    proto end;
    end.stack = 2;
    end.code = {iabc(LOADBOOL, 0, 1, c), iabc(RETURN, 0, 1, 0)};
    proto count;
    count.stack = 4;
    count.code = {iabc(NEWTABLE, 0, 0, 0),   iabc(LOADBOOL, 1, 1, c), iabc(SETLIST, 0, 1, 0),
                  iabc(SETUPVAL, 0, 200, 0), iabc(RETURN, 0, 1, 0),   iabc(RETURN, 0, 1, 0)};
    for (const proto *f : {&end, &count}) {
      SCOPED_TRACE(std::string(f == &end ? "end" : "count") + ", C = " + std::to_string(c));
      std::string bytes = chunkof(*f);
      chunkoutcome o = chunkrun(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
      EXPECT_NE(o.load, 0) << "loaded and ran: " << o.run << " " << o.message;
      EXPECT_NE(o.message.find("bad code"), std::string::npos) << o.message;
    }
  }
}

// The twins still run to their results in these builds.
TEST_F(RUNCHECK, TwinsRun) {
  for (const gapchunk &c : gapchunks()) {
    std::string bytes = chunkof(c.twin);
    chunkoutcome o = chunkrun(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    EXPECT_EQ(o.message, c.twinresult) << c.name;
  }
}

}  // namespace
