// pixdev test: a folder of golden runs (pass, fail, no golden report, the
// order of the lines whatever -j, --update, --junit), and the pictures of
// --expect: the frame the differing line's CRC covers, the expected one
// from the golden snapshot, and the dots that differ.
#include "tests/front/xsession.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>

namespace {

// Two frames in grey mode a fifth of a second apart: a dot at (10, 10),
// then one at (20, 10) alone; or in black and white.
std::string frames(bool grey) {
  return std::string(grey ? "g.setcolor(0)\n" : "g.refresh()\n") +
         "g.clear() g.pixl(11, 11, 4) g.refresh() g.wait(10)\n"
         "g.clear() g.pixl(21, 11, 4) g.refresh() g.wait(10)\n";
}

// The golden report of a script, from a plain headless run.
std::string golden(const tempdir &d, const std::string &script) {
  std::string img = d / "golden.img";
  unlink(img.c_str());
  runresult r = runprog(
      {bin("pixdev"), "run", "--headless", "--image", img, "--report", d / "g.report", script});
  EXPECT_EQ(r.status, 0) << r.err;
  return readfile(d / "g.report");
}

// The report with its last screen line's CRC changed.
std::string lastlinewrong(const std::string &report, std::string *line) {
  size_t exitat = report.rfind("exit");
  size_t at = report.rfind('\n', exitat - 2) + 1;
  *line = report.substr(at, exitat - 1 - at);
  return report.substr(0, at) + line->substr(0, line->rfind(' ') + 1) + "00000000\n" +
         report.substr(exitat);
}

std::string timeof(const std::string &line) { return line.substr(0, line.find(' ')); }

// A grey PNG's dots, "" when it cannot be read.
std::string dots(const std::string &png) {
  int w = 0, h = 0, ch = 0;
  std::vector<uint8_t> px;
  if (!png_read(png, &w, &h, &ch, &px) || ch != 1) return "";
  return std::string(px.begin(), px.end());
}

int dot(const std::string &png, int x, int y) {
  std::string d = dots(png);
  return d.size() == 128 * 64 ? uint8_t(d[size_t(y) * 128 + size_t(x)]) : -1;
}

struct framecase {
  const char *name;
  const char *script;
};

void PrintTo(const framecase &c, std::ostream *os) { *os << c.name; }

class ExpectPicture : public ::testing::TestWithParam<framecase> {};

// The picture at a differing line is the frame its CRC covers: the picture
// the panel settles on once that frame has stood (a snapshot 100 ms later),
// not what it still showed at that tick.
TEST_P(ExpectPicture, ShowsTheFrameTheCrcCovers) {
  tempdir d;
  writefile(d / "two.lua", GetParam().script);
  std::string line, bad = lastlinewrong(golden(d, d / "two.lua"), &line);
  std::string t = timeof(line), later = std::to_string(std::stoull(t) + 100);
  runresult s = runprog({bin("pixdev"), "run", "--headless", "--image", d / "snap.img", "--snap",
                         later + ":" + d / "settled.png", d / "two.lua"});
  ASSERT_EQ(s.status, 0) << s.err;
  writefile(d / "two.report", bad);
  runresult r = runprog({bin("pixdev"), "run", "--headless", "--image", d / "run.img", "--expect",
                         d / "two.report", "--report", d / "new.report", d / "two.lua"});
  EXPECT_EQ(r.status, 1) << r.err;
  std::string png = d / ("new-actual-" + t + ".png");
  ASSERT_NE(dots(png), "") << r.err;
  EXPECT_TRUE(dots(png) == dots(d / "settled.png")) << r.err;
  EXPECT_NE(r.err.find("no expected screen: " + d / ("two-" + t + ".png") + " is not beside " +
                       d / "two.report"),
            std::string::npos)
      << r.err;
}

const framecase framecases[] = {
    {"grey",
     "g.setcolor(0)\n"
     "g.clear() g.pixl(11, 11, 4) g.refresh() g.wait(10)\n"
     "g.clear() g.pixl(21, 11, 4) g.refresh() g.wait(10)\n"},
    {"text", "g.print(\"A\") g.wait(10) g.print(\"B\") g.wait(10)\n"},
};

std::string framename(const ::testing::TestParamInfo<framecase> &i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Kit, ExpectPicture, ::testing::ValuesIn(framecases), framename);

// A golden snapshot made by --update, then a script that moved its dot: the
// expected picture is the snapshot, and the third picture marks the two
// dots that differ, in red.
TEST(ExpectPicture, MarksTheDotsThatDifferFromTheGoldenSnapshot) {
  tempdir d;
  writefile(d / "two.lua", frames(true));
  std::string line;
  lastlinewrong(golden(d, d / "two.lua"), &line);
  std::string t = timeof(line);
  writefile(d / ("two-" + t + ".png"), "");
  runresult u = runprog({bin("pixdev"), "test", "--update", d / "two.lua"}, {}, d.path);
  ASSERT_EQ(u.status, 0) << u.out << u.err;
  EXPECT_LT(dot(d / ("two-" + t + ".png"), 20, 10), 100) << "the snapshot is the still frame";
  std::string moved = frames(true);
  moved.replace(moved.find("21, 11"), 6, "22, 11");
  writefile(d / "two.lua", moved);
  runresult r = runprog({bin("pixdev"), "test", d / "two.lua"}, {}, d.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("the expected screen at " + t + " ms: two-expected-" + t + ".png"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("the 2 dots that differ, in red: two-diff-" + t + ".png"), std::string::npos)
      << r.out;
  int w = 0, h = 0, ch = 0;
  std::vector<uint8_t> px;
  ASSERT_TRUE(png_read(d / ("two-diff-" + t + ".png"), &w, &h, &ch, &px));
  ASSERT_EQ(ch, 3);
  std::string red;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t *p = &px[(size_t(y) * size_t(w) + size_t(x)) * 3];
      if (p[0] == 255 && p[1] == 0 && p[2] == 0)
        red += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
    }
  EXPECT_EQ(red, "(20,10)(21,10)");
}

// ---- pixdev test ----------------------------------------------------------

struct goldencase {
  const char *name;
  std::vector<std::string> args;
  int status;
  std::string out;  // standard output, whole (lines of failures as far as the ':')
};

void PrintTo(const goldencase &c, std::ostream *os) { *os << c.name; }

// A folder t/ with a script that passes, one whose golden report is wrong
// and one without a golden report; an empty folder e/.
struct goldenfolder {
  tempdir d;
  goldenfolder() {
    mkdir((d / "t").c_str(), 0755);
    mkdir((d / "e").c_str(), 0755);
    writefile(d / "t/pass.lua", frames(false));
    writefile(d / "t/pass.report", golden(d, d / "t/pass.lua"));
    writefile(d / "t/fail.lua", frames(true));
    std::string line;
    writefile(d / "t/fail.report", lastlinewrong(golden(d, d / "t/fail.lua"), &line));
    writefile(d / "t/nogold.lua", "g.wait(1)\n");
    writefile(d / "t/nogold.keys", "# no keys\n");
    writefile(d / "t/notes.txt", "not a script\n");
  }
};

// Only the first line of each failure's messages, and no indented detail.
std::string headlines(const std::string &out) {
  std::string o;
  for (size_t at = 0; at < out.size();) {
    size_t nl = out.find('\n', at);
    std::string l = out.substr(at, nl - at);
    at = nl + 1;
    if (l.rfind("          ", 0) == 0) continue;
    size_t colon = l.rfind("FAIL", 0) == 0 ? l.find(": ", 10) : std::string::npos;
    if (colon != std::string::npos && l.compare(colon, 14, ": no golden re") != 0) l.erase(colon);
    o += l + "\n";
  }
  return o;
}

const char folderlines[] =
    "FAIL      t/fail.lua\n"
    "FAIL      t/nogold.lua: no golden report\n"
    "ok        t/pass.lua\n"
    "1 passed, 2 failed\n";

const goldencase goldencases[] = {
    {"pass", {"t/pass.lua"}, 0, "ok        t/pass.lua\n1 passed, 0 failed\n"},
    {"fail", {"t/fail.lua"}, 1, "FAIL      t/fail.lua\n0 passed, 1 failed\n"},
    {"missing_golden",
     {"t/nogold.lua"},
     1,
     "FAIL      t/nogold.lua: no golden report\n0 passed, 1 failed\n"},
    {"folder_one_at_a_time", {"-j", "1", "t"}, 1, folderlines},
    {"folder_four_at_once", {"-j4", "t"}, 1, folderlines},
    {"a_file_twice_is_two_runs",
     {"-j", "2", "t/pass.lua", "t/pass.lua"},
     0,
     "ok        t/pass.lua\nok        t/pass.lua\n2 passed, 0 failed\n"},
    {"no_scripts_in_the_folder", {"e"}, 2, ""},
    {"no_such_path", {"t/none.lua"}, 2, ""},
    {"bad_jobs", {"-j", "0", "t"}, 2, ""},
    {"unknown_option", {"--fast", "t"}, 2, ""},
};

class GoldenTest : public ::testing::TestWithParam<goldencase> {};

TEST_P(GoldenTest, LinesAndStatus) {
  const goldencase &c = GetParam();
  goldenfolder f;
  std::vector<std::string> argv = {bin("pixdev"), "test"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  runresult r = runprog(argv, {"TMPDIR=" + f.d.path}, f.d.path);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_EQ(headlines(r.out), c.out) << r.out;
  if (c.status == 2) {
    EXPECT_NE(r.err.find("pixdev test: "), std::string::npos) << r.err;
  }
  // A failure leaves its report and picture in the current folder; the
  // scratch folders are gone.
  bool failed = c.out.find("t/fail.lua") != std::string::npos;
  EXPECT_EQ(readfile(f.d / "fail.new").empty(), !failed);
  EXPECT_EQ(runprog({"sh", "-c", "ls -d pixdev-test-* 2>/dev/null"}, {}, f.d.path).out, "");
}

std::string goldenname(const ::testing::TestParamInfo<goldencase> &i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Kit, GoldenTest, ::testing::ValuesIn(goldencases), goldenname);

// --update rewrites the golden reports (and makes a missing one), after
// which every script passes; a second --update changes nothing.
TEST(GoldenTest, UpdateRewritesTheGoldenReports) {
  goldenfolder f;
  std::string pass = readfile(f.d / "t/pass.report");
  runresult u = runprog({bin("pixdev"), "test", "--update", "t"}, {"TMPDIR=" + f.d.path}, f.d.path);
  EXPECT_EQ(u.status, 0) << u.out << u.err;
  EXPECT_EQ(u.out,
            "updated   t/fail.lua\nupdated   t/nogold.lua\nunchanged t/pass.lua\n"
            "2 updated, 1 unchanged, 0 failed\n");
  EXPECT_EQ(readfile(f.d / "t/pass.report"), pass);
  EXPECT_EQ(readfile(f.d / "t/fail.report"), golden(f.d, f.d / "t/fail.lua"));
  std::vector<reportline> lines;
  int exitline = -1;
  lines = reportlines(readfile(f.d / "t/nogold.report"), nullptr, &exitline);
  EXPECT_EQ(exitline, 0);
  runresult t = runprog({bin("pixdev"), "test", "t"}, {"TMPDIR=" + f.d.path}, f.d.path);
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_NE(t.out.find("3 passed, 0 failed"), std::string::npos) << t.out;
  // A script that does not compile gives no golden report.
  writefile(f.d / "t/pass.lua", "x = = 1\n");
  runresult b = runprog({bin("pixdev"), "test", "--update", "t/pass.lua"}, {}, f.d.path);
  EXPECT_EQ(b.status, 1);
  EXPECT_NE(b.out.find("not updated: the run ended with status 2"), std::string::npos) << b.out;
  EXPECT_EQ(readfile(f.d / "t/pass.report"), pass);
}

// SIGTERM to pixdev test stops its runs: status 143, no lines for the runs
// cut short, nothing left behind (no report, no picture, no scratch folder).
TEST(GoldenTest, AStopEndsTheRunsAndLeavesNothing) {
  tempdir d;
  writefile(d / "loop.lua", "while true do end\n");
  writefile(d / "loop.report", "exit 0\n");
  runresult r = runprog({"sh", "-c",
                         bin("pixdev") + " test loop.lua & p=$!; sleep 1; kill -TERM $p; wait $p; "
                                         "echo status $?; ls"},
                        {"TMPDIR=" + d.path}, d.path);
  EXPECT_EQ(r.out, "status 143\nloop.lua\nloop.report\n") << r.err;
  EXPECT_NE(r.err.find("pixdev test: stopped"), std::string::npos) << r.err;
}

// The JUnit file has what the JUnit schema requires: testsuites, one
// testsuite with name, tests, failures, errors, time, timestamp, hostname,
// properties, system-out and system-err; a testcase per script with name,
// classname and time; a failure with its type and message in each failed
// one; text escaped.
TEST(GoldenTest, JunitHasTheSchemasRequiredElements) {
  goldenfolder f;
  runresult r = runprog({bin("pixdev"), "test", "--junit", "out/results.xml", "t"}, {}, f.d.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write out/results.xml"), std::string::npos) << r.err;
  r = runprog({bin("pixdev"), "test", "--junit", "results.xml", "t"}, {}, f.d.path);
  EXPECT_EQ(r.status, 1);
  std::string x = readfile(f.d / "results.xml");
  ASSERT_EQ(x.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites ", 0), 0u) << x;
  for (const char *want :
       {"<testsuite name=\"pixdev test\" ", " tests=\"3\" failures=\"2\" errors=\"0\" ",
        " timestamp=\"", " hostname=\"", "<properties/>", "<system-out/>", "<system-err/>",
        "</testsuite>\n</testsuites>\n", "<testcase name=\"pass\" classname=\"t/pass.lua\" time=\"",
        "<testcase name=\"nogold\" classname=\"t/nogold.lua\" time=\"",
        "<failure type=\"golden\" message=\"no golden report\">",
        "<failure type=\"golden\" message=\"the report differs from ", "expected &quot;"})
    EXPECT_NE(x.find(want), std::string::npos) << want << "\n" << x;
  size_t opened = 0, closed = 0;
  for (size_t at = 0; (at = x.find("<testcase ", at)) != std::string::npos; at++) opened++;
  for (size_t at = 0; (at = x.find("</testcase>", at)) != std::string::npos; at++) closed++;
  EXPECT_EQ(opened, 3u);
  EXPECT_EQ(closed, 2u) << "the passing one closes itself";
  EXPECT_EQ(x.find('"', x.find("expected &quot;")), x.find("\">", x.find("expected &quot;")))
      << "no raw quote inside the message";
}

}  // namespace
