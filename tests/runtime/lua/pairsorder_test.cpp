// The order in which pairs walks a table is visible to scripts and must
// stay the device's: pairsorder.lua fills tables of 1 to 200 keys of eight
// kinds (array indices, sparse, negative, fractional and large whole
// numbers, strings, a mix), whole and with every third key removed, and
// each walk must meet the keys in the order pairsorder.txt holds, which
// was recorded from the runtime VM before number-keyed lookups were
// given their own path.
#include "tests/runtime/lua/host.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

// Lines of text keyed by the case name before their ':' ("large 17
// thinned"), blank lines and lines starting with '#' left out.
std::map<std::string, std::string> cases(const std::string &text) {
  std::map<std::string, std::string> m;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
    m[line.substr(0, colon)] = line.substr(colon + 1);
  }
  return m;
}

struct walks {
  std::map<std::string, std::string> want, got;
};

const walks &both() {
  static const walks w = [] {
    walks r;
    r.want = cases(readfile(std::string(PAIRS_DIR) + "/pairsorder.txt"));
    std::string chunk = compilelua(readfile(std::string(PAIRS_DIR) + "/pairsorder.lua"));
    outcome o = run(chunk);
    if (o.status == 0) r.got = cases(o.value);
    return r;
  }();
  return w;
}

class PairsOrder : public testing::TestWithParam<const char *> {};

TEST_P(PairsOrder, WalksAsRecorded) {
  const walks &w = both();
  ASSERT_FALSE(w.got.empty()) << "pairsorder.lua did not run";
  std::string kind = std::string(GetParam()) + " ";
  int seen = 0;
  for (const auto &[name, order] : w.want) {
    if (name.compare(0, kind.size(), kind) != 0) continue;
    seen++;
    auto it = w.got.find(name);
    ASSERT_NE(it, w.got.end()) << name;
    EXPECT_EQ(it->second, order) << name;
  }
  EXPECT_EQ(seen, 50) << "cases of " << GetParam() << " in pairsorder.txt";
}

INSTANTIATE_TEST_SUITE_P(Kinds, PairsOrder,
                         testing::Values("whole", "sparse", "negative", "fraction", "large", "huge",
                                         "string", "mixed"),
                         [](const testing::TestParamInfo<const char *> &i) {
                           return std::string(i.param);
                         });

}  // namespace
