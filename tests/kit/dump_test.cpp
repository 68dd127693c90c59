// pixdev run --dump through the real programs: a script puts the device in a
// known state (grey mode, a contrast step, sprite slots, a known picture,
// keys held), and the dumps' fields are checked against what the test
// derives on its own: the page bytes from the drawing rules, the slots from
// the script's own literals, the frames a second from the run's report.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <sys/stat.h>

#include "pixdev/json.h"

namespace {

// Bytes of base64 text, decoded here ("!" for text that is not base64).
std::string unbase64(const std::string &t) {
  auto digit = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  if (t.size() % 4) return "!";
  std::string out;
  for (size_t i = 0; i < t.size(); i += 4) {
    int d[4], pad = 0;
    for (int k = 0; k < 4; k++) {
      d[k] = t[i + k] == '=' ? (pad++, 0) : digit(t[i + k]);
      if (d[k] < 0 || (pad && t[i + k] != '=')) return "!";
    }
    uint32_t v = uint32_t(d[0] << 18 | d[1] << 12 | d[2] << 6 | d[3]);
    out += char(v >> 16);
    if (pad < 2) out += char(v >> 8 & 255);
    if (pad < 1) out += char(v & 255);
  }
  return out;
}

jvalue readjson(const std::string &path) {
  std::string text = readfile(path);
  jvalue v;
  EXPECT_TRUE(json_read(text.data(), text.size(), &v)) << path << ": " << text.substr(0, 200);
  return v;
}

// The game's crosshair: three rows of one narrow strip, with the final 0.
const std::string CROSSHAIR("\0\0\3\3\x40\x40\0\xE0\xE0\0\x40\x40\0\0", 14);

// Grey mode on (buffered, contrast level 20), one contrast step down, two
// slots filled; a still screen for two seconds, then ten alternating
// frames and the known picture: the screen planes all dark, the back
// planes clear but for the top-left dot; then two seconds still.
const char *const SCRIPT =
    "g.setcolor(0)\n"
    "g.cont(-1)\n"
    "g.state(1, \"\\0\\0\\3\\3\\64\\64\\0\\224\\224\\0\\64\\64\\0\\0\")\n"
    "g.state(3, 'ab')\n"
    "g.fill(0)\n"
    "g.refresh()\n"
    "g.wait(100)\n"
    "for i = 1, 10 do\n"
    "  g.fill(i % 2 * 4)\n"
    "  g.refresh()\n"
    "  g.wait(1)\n"
    "end\n"
    "g.fill(4)\n"
    "g.refresh()\n"
    "g.fill(0)\n"
    "g.pixl(1, 1, 4)\n"
    "g.wait(100)\n";

// Keys held from the start: validate is row 1, column 5.
const char *const KEYS = "0 down 3,4\n0 down validate\n";

// The report lines of the 64 ticks up to and including the one at ms.
int changesinsecond(const std::vector<reportline> &lines, uint64_t ms) {
  int n = 0;
  for (const reportline &l : lines) n += l.ms <= ms && l.ms + 1000 > ms;
  return n;
}

TEST(Dump, TheStateAtItsTickAsTheScriptMadeIt) {
  tempdir d;
  writefile(d / "k.lua", SCRIPT);
  writefile(d / "k.keys", KEYS);
  auto run = [&](const std::string &name, std::vector<std::string> dumps) {
    std::vector<std::string> argv = {
        bin("pixdev"),       "run",    "--headless", "--no-wait", "--image",
        d / (name + ".img"), "--keys", d / "k.keys", "--report",  d / name};
    for (const std::string &s : dumps) argv.insert(argv.end(), {"--dump", s});
    argv.push_back(d / "k.lua");
    return runprog(argv);
  };
  runresult plain = run("plain.report", {});
  runresult dumped = run("dumped.report",
                         {"8800:" + d / "a.json", "8813:" + d / "b.json", "9600:" + d / "c.json"});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  // A dump costs no device time: the report and the output are the same.
  EXPECT_EQ(readfile(d / "dumped.report"), readfile(d / "plain.report"));
  EXPECT_EQ(dumped.out, plain.out);
  std::vector<reportline> lines = reportlines(readfile(d / "plain.report"));

  jvalue a = readjson(d / "a.json"), b = readjson(d / "b.json"), c = readjson(d / "c.json");
  // The first tick at or after MS: ticks come every 15.625 ms.
  EXPECT_EQ(a["ms"].num(), 8812) << "tick 564";
  EXPECT_EQ(b["ms"].num(), 8828) << "tick 565";
  EXPECT_EQ(c["ms"].num(), 9609) << "tick 615";
  for (const jvalue *v : {&a, &b, &c}) {
    const jvalue &j = *v;
    EXPECT_EQ(j["mode"].str(), "buffered");
    EXPECT_TRUE(j["grey"].k == jvalue::BOOL && j["grey"].b);
    // Level 20 is byte 0x12 + 2 * 20; one step down takes 2 off.
    EXPECT_EQ(j["contrast"].num(), 0x12 + 2 * 20 - 2);
    // Grey mode alternates the display start between screen planes 0 and 1
    // (pages 0 and 2); the start word is the low 16 bits of 0x10000 + start
    // = 0x1A200 + 1024 * page.
    double page = j["startpage"].num(-1);
    EXPECT_TRUE(page == 0 || page == 2) << page;
    EXPECT_EQ(j["start"].num(), 0xA200 + 1024 * page);
    ASSERT_EQ(j["slots"].a.size(), 5u);
    EXPECT_EQ(unbase64(j["slots"].a[0].str()), CROSSHAIR);
    EXPECT_EQ(j["slots"].a[1].k, jvalue::NUL);
    EXPECT_EQ(unbase64(j["slots"].a[2].str()), "ab");
    EXPECT_EQ(j["slots"].a[3].k, jvalue::NUL);
    EXPECT_EQ(j["slots"].a[4].k, jvalue::NUL);
    ASSERT_EQ(j["keys"].a.size(), 2u);
    EXPECT_EQ(j["keys"].a[0].a[0].num(), 1);
    EXPECT_EQ(j["keys"].a[0].a[1].num(), 5);
    EXPECT_EQ(j["keys"].a[1].a[0].num(), 3);
    EXPECT_EQ(j["keys"].a[1].a[1].num(), 4);
    // The screen planes (even pages) dark all over; the back planes (odd)
    // clear but for dot (0, 0): byte 1023 - 16 y - x / 8, mask 0x80 >> x % 8.
    ASSERT_EQ(j["pages"].a.size(), 6u);
    std::string back(1024, '\0');
    back[1023] = char(0x80);
    for (int p = 0; p < 6; p++)
      EXPECT_EQ(unbase64(j["pages"].a[p].str()), p % 2 ? back : std::string(1024, '\xFF'))
          << "page " << p;
    const jvalue &heap = j["heap"];
    ASSERT_EQ(heap.k, jvalue::OBJ);
    EXPECT_GT(heap["used"].num(), 0);
    EXPECT_GE(heap["peak"].num(), heap["used"].num());
    EXPECT_GT(heap["room"].num(), 0);
    EXPECT_LE(heap["peak"].num() + heap["room"].num(), 49152);
  }
  // The next tick shows the other screen plane.
  EXPECT_EQ(a["startpage"].num() + b["startpage"].num(), 2);
  // Frames a second: the ticks of the last second at which the screen
  // planes changed, which are the report's lines there.
  EXPECT_EQ(a["fps"].num(), changesinsecond(lines, 8812));
  EXPECT_GE(a["fps"].num(), 11) << "ten frames and the last picture";
  EXPECT_EQ(c["fps"].num(), 0) << "a second still";
}

TEST(Dump, HeapUsedGrowsWithALargeTable) {
  tempdir d;
  writefile(d / "h.lua",
            "g.wait(10)\n"
            "local t = {}\n"
            "for i = 1, 2000 do t[i] = i end\n"
            "g.wait(10)\n");
  runresult r =
      runprog({bin("pixdev"), "run", "--headless", "--no-wait", "--image", d / "h.img", "--dump",
               "6100:" + d / "before.json", "--dump", "6350:" + d / "after.json", d / "h.lua"});
  ASSERT_EQ(r.status, 0) << r.err;
  jvalue before = readjson(d / "before.json")["heap"], after = readjson(d / "after.json")["heap"];
  ASSERT_EQ(before.k, jvalue::OBJ);
  ASSERT_EQ(after.k, jvalue::OBJ);
  // 2000 numbers in the table's array: at least 4 device bytes each.
  EXPECT_GE(after["used"].num(), before["used"].num() + 8000);
  EXPECT_LE(after["room"].num(), before["room"].num() - 8000);
  EXPECT_GE(after["peak"].num(), after["used"].num());
}

TEST(Dump, UnderTheLauncherNoScriptState) {
  tempdir d;
  runresult r = runprog({bin("pixdev"), "run", "--headless", "--image", d / "l.img", "--until",
                         "300", "--dump", "100:" + d / "l.json"});
  EXPECT_EQ(r.status, 124) << r.err;
  jvalue j = readjson(d / "l.json");
  EXPECT_EQ(j["ms"].num(), 109);
  EXPECT_EQ(j["mode"].str(), "direct");
  EXPECT_EQ(j["heap"].k, jvalue::NUL);
  ASSERT_EQ(j["slots"].a.size(), 5u);
  for (const jvalue &s : j["slots"].a) EXPECT_EQ(s.k, jvalue::NUL);
  EXPECT_EQ(j["keys"].a.size(), 0u);
  EXPECT_EQ(j["startpage"].num(-1), 0);
  EXPECT_EQ(j["contrast"].num(), 0x28) << "factory";
}

// --expect runs again to a mismatch for its picture; the dumps are the
// first run's alone, so a FIFO's reader gets each once.
TEST(Dump, OnceWhenExpectRunsAgain) {
  tempdir d;
  std::string fifo = d / "dump.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  writefile(d / "s.lua", "g.pixl(3, 3, 1)\ng.wait(10)\n");
  writefile(d / "s.report", "6000 text 00000000\nexit 0\n");
  background reader;
  runbackground(reader, {"cat", fifo});
  runresult r =
      runprog({bin("pixdev"), "run", "--headless", "--image", d / "s.img", "--expect",
               d / "s.report", "--report", d / "new.report", "--dump", "10:" + fifo, d / "s.lua"});
  runresult got = backgroundend(reader, 5000);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("differs"), std::string::npos) << r.err;
  size_t first = got.out.find("{\"ms\": "), second = got.out.find("{\"ms\": ", first + 1);
  EXPECT_NE(first, std::string::npos) << got.out.substr(0, 80);
  EXPECT_EQ(second, std::string::npos) << "written again";
}

struct dumpcase {
  const char *name;
  // After `pixdev run --image IMAGE`: $F stands for the dump's path, $I for
  // the image's, $D for a folder.
  std::vector<std::string> args;
  int status;
  const char *message;  // in standard error
  bool written;         // FILE exists afterwards
};

void PrintTo(const dumpcase &c, std::ostream *os) { *os << c.name; }

const dumpcase dumpcases[] = {
    {"no_colon", {"--headless", "--dump", "100"}, 2, "--dump wants MS:FILE.json: '100'", false},
    {"no_time", {"--headless", "--dump", ":$F"}, 2, "--dump wants MS:FILE.json", false},
    {"time_not_a_number", {"--headless", "--dump", "1s:$F"}, 2, "--dump wants MS:FILE.json", false},
    {"negative_time", {"--headless", "--dump", "-5:$F"}, 2, "--dump wants MS:FILE.json", false},
    {"missing_path", {"--headless", "--dump", "100:"}, 2, "--dump wants MS:FILE.json", false},
    {"no_value", {"--headless", "--dump"}, 2, "--dump", false},
    {"standard_output",
     {"--headless", "--dump", "100:-"},
     2,
     "--dump writes a JSON file, not standard output",
     false},
    {"in_a_front_end",
     {"--dump", "100:$F"},
     2,
     "--dump is for headless runs in virtual time",
     false},
    {"in_real_time",
     {"--headless", "--realtime", "--dump", "100:$F"},
     2,
     "--dump is for headless runs in virtual time",
     false},
    {"the_image_itself", {"--headless", "--dump", "100:$I"}, 2, "is the device image", false},
    {"after_the_end",
     {"--headless", "--until", "200", "--dump", "5000:$F"},
     124,
     "pixdev: no dump $F: the run ended at device time 200 ms",
     false},
    {"into_a_folder",
     {"--headless", "--until", "200", "--dump", "50:$D"},
     74,
     "pixdev: cannot write dump $D",
     false},
};

class DumpErrors : public ::testing::TestWithParam<dumpcase> {};

TEST_P(DumpErrors, SaidAndNothingHalfWritten) {
  const dumpcase &c = GetParam();
  tempdir d;
  std::string file = d / "out.json", img = d / "e.img", dir = d / "folder";
  mkdir(dir.c_str(), 0755);
  auto expand = [&](std::string s) {
    for (auto [from, to] : {std::pair{"$F", file}, {"$I", img}, {"$D", dir}})
      for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, strlen(from), to);
    return s;
  };
  runprog({bin("pixdev"), "reset", "--image", img});
  std::string before = readfile(img);
  std::vector<std::string> argv = {bin("pixdev"), "run", "--image", img};
  for (const std::string &a : c.args) argv.push_back(expand(a));
  runresult r = runprog(argv, {"DISPLAY=", "WAYLAND_DISPLAY="});
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(expand(c.message)), std::string::npos) << r.err;
  struct stat st;
  EXPECT_EQ(stat(file.c_str(), &st) == 0, c.written);
  if (c.status == 2) {
    EXPECT_EQ(readfile(img), before) << "a refused run changes nothing";
  }
  EXPECT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

std::string dumpname(const ::testing::TestParamInfo<dumpcase> &i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Kit, DumpErrors, ::testing::ValuesIn(dumpcases), dumpname);

}  // namespace
