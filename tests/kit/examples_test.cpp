// The examples run as their key scripts play them and give their golden
// reports: the same screens at the same device times, the same end.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

namespace {

std::string examples(const std::string &file) {
  const char *root = std::getenv("PIX_SRC");
  return std::string(root != nullptr ? root : ".") + "/examples/" + file;
}

struct example {
  const char *name;
};

void PrintTo(const example &e, std::ostream *os) { *os << e.name; }

class Examples : public ::testing::TestWithParam<example> {};

TEST_P(Examples, RunAsTheirGoldenReportsSay) {
  std::string name = GetParam().name;
  tempdir d;
  runresult c = runprog({bin("pixc"), "-Werror", "-o", d / (name + ".chunk"), examples(name + ".lua")});
  ASSERT_EQ(c.status, 0) << c.err;
  std::string keys = readfile(examples(name + ".keys"));
  ASSERT_FALSE(keys.empty());
  ASSERT_EQ(pixdevreset(d / "device.img").status, 0);
  runresult r = pixdevrun(d / "device.img", {"--report", d / "report", d / (name + ".chunk")}, keys);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string golden = readfile(examples(name + ".report"));
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(readfile(d / "report"), golden);
}

const example all[] = {{"hello"}, {"bounce"}, {"numentry"}, {"colours"}, {"game"}};

std::string casename(const ::testing::TestParamInfo<example> &i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Kit, Examples, ::testing::ValuesIn(all), casename);

}  // namespace
