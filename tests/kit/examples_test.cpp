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

// As an author checks one: pixdev run --expect with the source itself.
TEST_P(Examples, RunAsTheirGoldenReportsSay) {
  std::string name = GetParam().name;
  tempdir d;
  runresult c = runprog({bin("pixc"), "-Werror", "-o", d / "chunk", examples(name + ".lua")});
  EXPECT_EQ(c.status, 0) << c.err;
  ASSERT_EQ(pixdevreset(d / "device.img").status, 0);
  runresult r = runprog({bin("pixdev"), "run", "--headless", "--image", d / "device.img", "--keys",
                         examples(name + ".keys"), "--expect", examples(name + ".report"),
                         "--report", d / "report", examples(name + ".lua")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readfile(d / "report"), readfile(examples(name + ".report")));
}

const example all[] = {{"hello"}, {"bounce"}, {"numentry"}, {"colours"}, {"game"},
                       {"clock"}, {"edges"},  {"menu"},     {"walk"},    {"scroll"}};

std::string casename(const ::testing::TestParamInfo<example> &i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Kit, Examples, ::testing::ValuesIn(all), casename);

// walk.lua's frames are what pixc sprite makes of the PNG frames beside it.
TEST(ExamplesWalk, FramesAreThePicturesBesideIt) {
  runresult r = runprog({bin("pixc"), "sprite", "--name", "step", examples("walk1.png"),
                         examples("walk2.png"), examples("walk3.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(readfile(examples("walk.lua")).find(r.out), std::string::npos) << r.out;
}

}  // namespace

namespace {

// A golden report that differs: status 1, the first differing line named,
// the new report written, the screen of this run at that time as a PNG and
// the expected one beside it when the golden report has its snapshot.
TEST(Expect, MismatchNamesTheLineAndShowsBothScreens) {
  tempdir d;
  std::string golden = readfile(examples("hello.report"));
  ASSERT_FALSE(golden.empty());
  // Line 3 changed: its time and CRC as another run would give them.
  size_t l3 = golden.find('\n', golden.find('\n') + 1) + 1;
  size_t e3 = golden.find('\n', l3);
  std::string line3 = golden.substr(l3, e3 - l3);
  std::string bad = golden.substr(0, l3) + "6020 text 00000000" + golden.substr(e3);
  writefile(d / "gold.report", bad);
  writefile(d / "gold-6020.png", "a picture");
  ASSERT_EQ(pixdevreset(d / "device.img").status, 0);
  ASSERT_EQ(pixdevreset(d / "plain.img").status, 0);
  runresult r = runprog({bin("pixdev"), "run", "--headless", "--image", d / "device.img", "--keys",
                         examples("hello.keys"), "--expect", d / "gold.report", "--report",
                         d / "new.report", examples("hello.lua")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("pixdev: the report differs from " + d / "gold.report" +
                       " at line 3: expected \"6020 text 00000000\", got \"" + line3 + "\"\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(readfile(d / "new.report"), golden) << "the new report is this run's";
  std::string t = line3.substr(0, line3.find(' '));
  std::string actual = readfile(d / ("new-actual-" + t + ".png"));
  EXPECT_EQ(actual.substr(0, 8), "\x89PNG\r\n\x1a\n") << r.err;
  EXPECT_EQ(readfile(d / "new-expected-6020.png"), "a picture");
  // The picture's second run leaves the memory as a plain run leaves it.
  runresult plain = runprog({bin("pixdev"), "run", "--headless", "--image", d / "plain.img",
                             "--keys", examples("hello.keys"), examples("hello.lua")});
  EXPECT_EQ(plain.status, 0);
  EXPECT_TRUE(readfile(d / "device.img").substr(0, IMG_MEMSIZE) ==
              readfile(d / "plain.img").substr(0, IMG_MEMSIZE));
}

TEST(Expect, ShorterOrLongerReportsDiffer) {
  tempdir d;
  std::string golden = readfile(examples("colours.report"));
  for (const std::string &g : {golden.substr(0, golden.rfind("exit")), golden + "exit 0\n"}) {
    writefile(d / "gold.report", g);
    ASSERT_EQ(pixdevreset(d / "device.img").status, 0);
    runresult r =
        runprog({bin("pixdev"), "run", "--headless", "--image", d / "device.img", "--keys",
                 examples("colours.keys"), "--expect", d / "gold.report", examples("colours.lua")},
                {"TMPDIR=" + d.path}, d.path);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("(the end of the report)"), std::string::npos) << r.err;
  }
  EXPECT_EQ(runprog({bin("pixdev"), "run", "--image", d / "device.img", "--expect",
                     d / "gold.report", examples("colours.lua")})
                .status,
            2)
      << "--expect needs --headless";
}

}  // namespace
