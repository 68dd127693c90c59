// PIXVM end to end: chunks written by pixc, run on the simulated device by
// `pixdev run --headless` in virtual time. Checked: what PIXVM writes on
// standard output and error, its exit status, how long it runs in device
// time, and what it leaves in the device image.
#include "device/image.h"
#include "launcher/handover.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <sys/stat.h>

namespace {

devimage imageof(const std::string &path) {
  devimage m = readimage(path);
  if (m.filesize != IMG_SIZE)
    ADD_FAILURE() << path << ": not a device image (" << m.filesize << " bytes)";
  return m;
}

std::string page0(const devimage &m) {
  return std::string(reinterpret_cast<const char *>(m.page(0)), 1024);
}

uint64_t endms(const devimage &m) { return m.hw()->now / 1000000u; }

// Everything PIXVM changes on the device is back as it found it.
void expectrestored(const devimage &before, const devimage &after) {
  EXPECT_EQ(settingsdiff(before, after), "");
}

struct outcome {
  runresult r;
  devimage before, after;
};

class Pixvm : public ::testing::Test {
 protected:
  tempdir tmp;
  std::string dir = tmp.path;

  void SetUp() override { ASSERT_FALSE(dir.empty()); }

  std::string img() const { return dir + "/device.img"; }

  // The chunk pixc writes for src.
  std::string compile(const std::string &src) {
    runresult c;
    std::string chunk = compilelua(src, &c);
    EXPECT_EQ(c.status, 0) << "pixc: " << c.err;
    return chunk;
  }

  void reset() {
    runresult z = pixdevreset(img());
    EXPECT_EQ(z.status, 0) << z.err;
  }

  // A run on the image as it is; fresh: on a factory-fresh one.
  outcome device(const std::vector<std::string> &args, bool fresh = true) {
    outcome o;
    if (fresh) reset();
    o.before = imageof(img());
    std::vector<std::string> argv = {"--report", dir + "/report"};
    argv.insert(argv.end(), args.begin(), args.end());
    o.r = pixdevrun(img(), argv, "", {"PIXDEV_IMAGE=" + img()});
    o.after = imageof(img());
    return o;
  }

  // Runs a chunk file the way a user does: pixdev installs it as RUN
  // (with --raw, whatever its bytes are).
  outcome runchunk(const std::string &bytes, std::vector<std::string> args = {}) {
    writefile(dir + "/run.chunk", bytes);
    args.push_back(dir + "/run.chunk");
    return device(args);
  }

  // Starts PIXVM with a block of our own: the chunk lies at linear address
  // lin, the block says seg:off and size.
  outcome runblock(const std::string &bytes, uint32_t lin, uint16_t seg, uint16_t off,
                   uint16_t size) {
    reset();
    EXPECT_TRUE(patchimage(img(), lin, bytes.data(), bytes.size()));
    uint8_t block[6] = {uint8_t(seg),      uint8_t(seg >> 8), uint8_t(off),
                        uint8_t(off >> 8), uint8_t(size),     uint8_t(size >> 8)};
    char arg[HANDOVER_ARGLEN];
    handover_encode(block, arg);
    std::string wrapper = dir + "/start";
    writefile(wrapper, "#!/bin/sh\nexec '" + bin("PIXVM") + "' " + arg + "\n");
    chmod(wrapper.c_str(), 0755);
    return device({"--exec", wrapper}, false);
  }

  // The report's screen lines `MS MODE CRC`, as device milliseconds.
  std::vector<uint64_t> changes() {
    std::vector<uint64_t> at;
    for (const reportline &l : reportlines(readfile(dir + "/report"))) at.push_back(l.ms);
    return at;
  }
};

// A signed decimal number, as "%d" prints it.
bool isint(const std::string &s) {
  size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// "le segment\n", then seg:off as signed numbers, then "chargement:\n".
void expectstartup(const std::string &out) {
  const std::string head = "le segment\n", tail = "chargement:\n";
  bool ok = out.size() > head.size() + tail.size() && out.compare(0, head.size(), head) == 0 &&
            out.compare(out.size() - tail.size(), tail.size(), tail) == 0;
  if (ok) {
    std::string mid = out.substr(head.size(), out.size() - head.size() - tail.size());
    size_t colon = mid.find(':');
    ok = colon != std::string::npos && isint(mid.substr(0, colon)) && isint(mid.substr(colon + 1));
  }
  EXPECT_TRUE(ok) << "stdout: [" << out << "]";
}

// The whole way: the launcher installs the game (key 1) and hands over to
// PIXVM; the game plays until the quit key, shows its end screen and
// leaves grey mode; PIXVM ends cleanly with the device as found.
// A headless run loads no window library: the dynamic loader's own log of
// the libraries it opens (which shows that it logs at all) has no SDL in it.
TEST_F(Pixvm, HeadlessRunLoadsNoWindowLibrary) {
  ASSERT_TRUE(writefile(dir + "/t.chunk", compile("local x = 1")));
  runresult r = pixdevrun(img(), {dir + "/t.chunk"}, "", {"LD_DEBUG=libs"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("libc.so"), std::string::npos) << "the loader logged nothing";
  EXPECT_EQ(r.err.find("libSDL2"), std::string::npos) << r.err;
}

TEST_F(Pixvm, GameFromTheLauncherEndsWithTheDeviceAsFound) {
  writefile(dir + "/keys",
            "200 down 1\n400 up 1\n8000 down validate\n8100 up validate\n"
            "9000 down validate\n9100 up validate\n12000 down quit\n12500 up quit\n");
  outcome o = device({"--keys", dir + "/keys", "launcher"});
  EXPECT_EQ(o.r.status, 0);
  EXPECT_EQ(o.r.err, "");
  size_t p = o.r.out.find("le segment\n");
  ASSERT_NE(p, std::string::npos) << o.r.out;
  expectstartup(o.r.out.substr(p));
  EXPECT_GE(endms(o.after), 12000u + 4640u);  // the end screen's 4.64 s after the quit key
  expectrestored(o.before, o.after);
  EXPECT_EQ(o.after.hw()->panelmode, PANEL_TEXT);
}

struct scriptcase {
  const char *name;
  const char *src;      // Lua source
  bool compiled;        // false: the source itself is handed to PIXVM
  const char *variant;  // board
  const char *err;      // standard error, byte for byte
  int status;
  uint64_t ms;  // device time at the end: 6 s start-up wait, + 20 s after an error
};

const char *RUNAWAY = "local t = {} local i = 1 while true do t[i] = i .. '' i = i + 1 end";

const scriptcase scripts[] = {
    {"clean", "local x = 1", true, "B", "", 0, 6000},
    {"sourceform", "local x = 1 -- a script in source form", false, "B",
     "?: bad header in precompiled chunk", 1, 26000},
    {"runtimeerror", "nosuch()", true, "B", "?:0: attempt to call global 'nosuch' (a nil value)", 1,
     26000},
    {"errorstring", "lib.error('boom')", true, "B", "boom", 1, 26000},
    {"errornumber", "lib.error(42)", true, "B", "42", 1, 26000},
    {"errortable", "lib.error({})", true, "B", "(null)", 1, 26000},
    {"errornil", "lib.error()", true, "B", "(null)", 1, 26000},
    {"runaway", RUNAWAY, true, "B", "ERR", 1, 26000},
    // g.misc(1): the room left at the heap's top in device bytes, most of
    // the device's 49152 at start and never more, less by at least half
    // the host's 6400 bytes after the script has grown a 400-entry table
    {"heaproom",
     "local r0 = g.misc(1) local t = {} for i = 1, 400 do t[i] = i end local r1 = g.misc(1) "
     "lib.error(lib.tostring(r0 > 40000 and r0 <= 49152 and r1 <= r0 - 3200))",
     true, "B", "true", 1, 26000},
    {"greyend", "g.setcolor(2)", true, "B", "", 0, 6000},
    {"greyendA", "g.setcolor(2)", true, "A", "", 0, 6000},
    {"greycontrast", "g.setcolor(2) g.cont(-1) g.cont(-1)", true, "B", "", 0, 6000},
    {"greyerror", "g.setcolor(2) lib.error('oops')", true, "B", "oops", 1, 26000},
    {"greyerrorA", "g.setcolor(2) nosuch()", true, "A",
     "?:0: attempt to call global 'nosuch' (a nil value)", 1, 26000},
    {"greycontrastup", "g.setcolor(2) g.cont(1)", true, "B", "", 0, 6000},
    {"greyrunaway", "g.setcolor(2) local t = {} local i = 1 while true do t[i] = i i = i + 1 end",
     true, "B", "ERR", 1, 26000},
    {"refreshonly", "g.refresh()", true, "B", "", 0, 6000},
    {"misc3grey", "g.setcolor(2) g.misc(3)", true, "B", "", 1, 6000},
    {"misc3direct", "g.misc(3)", true, "A", "", 1, 6000},
};

class Scripts : public Pixvm, public ::testing::WithParamInterface<scriptcase> {};

// What the programs wrote on standard error: pixdev's own out-of-memory
// line, on a line of its own after an "ERR", left out.
std::string programerr(const std::string &err) {
  size_t at = err.find("\npixdev: out of memory (ERR) at ");
  if (at == std::string::npos) return err;
  size_t end = err.find('\n', at + 1);
  return err.substr(0, at) + (end == std::string::npos ? "" : err.substr(end + 1));
}

TEST_P(Scripts, MessagesStatusTimeAndDeviceLeftAsFound) {
  const scriptcase &c = GetParam();
  std::string chunk = c.compiled ? compile(c.src) : std::string(c.src);
  std::vector<std::string> args = {"--variant", c.variant};
  if (!c.compiled) args.push_back("--raw");  // the source itself reaches PIXVM's loader
  outcome o = runchunk(chunk, args);
  expectstartup(o.r.out);
  EXPECT_EQ(programerr(o.r.err), c.err);
  EXPECT_EQ(o.r.err != c.err, c.err == std::string("ERR")) << o.r.err;
  EXPECT_EQ(o.r.status, c.status);
  EXPECT_GE(endms(o.after), c.ms);
  EXPECT_LT(endms(o.after), c.ms + 200);
  expectrestored(o.before, o.after);
  EXPECT_EQ(o.after.hw()->panelmode, PANEL_TEXT);
}

INSTANTIATE_TEST_SUITE_P(Runs, Scripts, ::testing::ValuesIn(scripts),
                         [](const ::testing::TestParamInfo<scriptcase> &i) {
                           return i.param.name;
                         });

// An error message is drawn after the 6-second start-up wait and stays
// 20 seconds on screen before PIXVM ends.
TEST_F(Pixvm, ErrorMessageShownAfterStartupAndKeptTwentySeconds) {
  outcome o = runchunk(compile("lib.error('late')"));
  ASSERT_EQ(o.r.status, 1);
  std::vector<uint64_t> at = changes();
  ASSERT_GE(at.size(), 2u);
  uint64_t shown = at.back();
  EXPECT_GE(shown, 6000u);
  EXPECT_LT(shown, 6100u);
  EXPECT_GE(endms(o.after) - shown, 20000u - 16u);  // the screen is seen at the tick after
  EXPECT_LT(endms(o.after) - shown, 20100u);
}

// After an error in grey mode the message is on a clean text screen: the
// same screen as a direct-mode script that cleared page 0 before failing
// (the console's cursor goes on from the start-up lines in both).
TEST_F(Pixvm, GreyModeErrorPrintsOnACleanTextScreen) {
  outcome grey = runchunk(compile("g.setcolor(2) g.pixl(5, 5, 3) g.refresh() lib.error('oops')"));
  outcome direct = runchunk(compile("g.clear() lib.error('oops')"));
  ASSERT_EQ(grey.r.status, 1);
  ASSERT_EQ(direct.r.status, 1);
  EXPECT_EQ(grey.r.err, "oops");
  EXPECT_NE(page0(direct.after), std::string(1024, '\0'));
  EXPECT_EQ(page0(grey.after), page0(direct.after));
}

enum sizeword { EXACT, LARGER, ONESHORT, HALF, ZERO };

struct blockcase {
  const char *name;
  sizeword size;
  const char *err;
  int status;
};

const blockcase blocks[] = {
    {"exact", EXACT, "", 0},
    {"larger", LARGER, "", 0},
    {"oneshort", ONESHORT, "?: unexpected end in precompiled chunk", 1},
    {"half", HALF, "?: unexpected end in precompiled chunk", 1},
    {"zero", ZERO, "?: unexpected end in precompiled chunk", 1},
};

uint16_t sizefor(sizeword w, size_t n) {
  switch (w) {
    case EXACT:
      return uint16_t(n);
    case LARGER:
      return uint16_t(n + 300);
    case ONESHORT:
      return uint16_t(n - 1);
    case HALF:
      return uint16_t(n / 2);
    case ZERO:
      break;
  }
  return 0;
}

class Blocks : public Pixvm, public ::testing::WithParamInterface<blockcase> {};

// The size word decides how much the loader may read; bytes past the end
// of the main function are never looked at (here they are garbage).
TEST_P(Blocks, SizeWordBoundsTheLoad) {
  const blockcase &c = GetParam();
  std::string chunk =
      compile("local t = {} for i = 1, 40 do t[i] = i * 2 end lib.assert(t[40] == 80)");
  ASSERT_GT(chunk.size(), 12u);
  std::string placed = chunk + std::string(400, '\xA5');
  outcome o = runblock(placed, 0x90010, 0x8800, 0x8010, sizefor(c.size, chunk.size()));
  EXPECT_EQ(o.r.out, "le segment\n-30720:-32752chargement:\n");
  EXPECT_EQ(o.r.err, c.err);
  EXPECT_EQ(o.r.status, c.status);
  expectrestored(o.before, o.after);
}

INSTANTIATE_TEST_SUITE_P(Runs, Blocks, ::testing::ValuesIn(blocks),
                         [](const ::testing::TestParamInfo<blockcase> &i) { return i.param.name; });

// seg:off past 1 MiB wraps as on the real-mode machine: FFFF:1010 is
// linear 0x01000.
TEST_F(Pixvm, BlockAddressWrapsAtOneMegabyte) {
  std::string chunk = compile("lib.error('found')");
  outcome o = runblock(chunk, 0x01000, 0xFFFF, 0x1010, uint16_t(chunk.size()));
  EXPECT_EQ(o.r.out, "le segment\n-1:4112chargement:\n");
  EXPECT_EQ(o.r.err, "found");
  EXPECT_EQ(o.r.status, 1);
}

// Without a readable block PIXVM says so and stops before touching the
// device: nothing on standard output, the vectors never hooked.
TEST_F(Pixvm, MissingOrMalformedBlockIsRefused) {
  for (const char *arg : {"", "12345", "zz0000000000", "00000000000000"}) {
    std::string wrapper = dir + "/start";
    std::string line = *arg ? std::string("exec '") + bin("PIXVM") + "' " + arg
                            : std::string("exec '") + bin("PIXVM") + "'";
    writefile(wrapper, "#!/bin/sh\n" + line + "\n");
    chmod(wrapper.c_str(), 0755);
    outcome o = device({"--exec", wrapper});
    EXPECT_NE(o.r.status, 0) << arg;
    EXPECT_NE(o.r.status, 1) << arg;
    EXPECT_EQ(o.r.out, "") << arg;
    EXPECT_NE(o.r.err.find("hand-over block"), std::string::npos) << arg << ": " << o.r.err;
    EXPECT_LT(endms(o.after), 100u) << arg;
  }
}

}  // namespace
