// Whole runs of the launcher on the simulated device (`pixdev run
// --headless`): the install and the "already loaded" branch, the messages,
// the hand-over block that reaches the runtime, the drive letter, and the
// ways out without a runtime. A stand-in on drive A plays PIXVM where the
// test needs to see the block itself.
#include "device/image.h"
#include "tests/launcher/dirfix.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string prompts = "1->charger dans la memoire\n2->deja charge\n";

std::vector<uint8_t> bytesof(const std::string &s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

struct entry {
  uint32_t lin;  // 0: absent
  uint16_t size;
};

// The entry name of area 1 as the image holds it, found by a walk of its own.
entry findlua(const std::vector<uint8_t> &m) {
  auto w = [&](uint32_t p) { return uint32_t(m[p] | m[p + 1] << 8); };
  uint32_t table = (w(LIN_DIRBASE) + 0x1D2) * 16;
  uint32_t p = w(table + 5) + m[table + 7] * 4096u;
  for (int guard = 0; guard < 10000 && m[p + 2] == 1 && w(p) >= 14; guard++) {
    if (std::memcmp(&m[p + 3], "LUA", 4) == 0) return {p, uint16_t(w(p))};
    p += w(p);
  }
  return {0, 0};
}

class LauncherRun : public ::testing::Test {
 protected:
  tempdir tmp;
  fs::path dir, img, standin, nodrive;
  std::vector<uint8_t> chunk;

  void SetUp() override {
    ASSERT_FALSE(tmp.path.empty());
    dir = tmp.path;
    img = dir / "device.img";
    standin = dir / "standin";
    nodrive = dir / "empty";
    fs::create_directories(standin);
    fs::create_directories(nodrive);
    fs::create_symlink(PIXVM_STANDIN, standin / "PIXVM");
    chunk = bytesof(readfile(bin("balloon.chunk")));
    ASSERT_GT(chunk.size(), 100u) << "no game chunk in " << bin("balloon.chunk");
  }

  // pixdev run --headless with the given keys, environment and arguments.
  runresult run(const std::string &keys, std::vector<std::string> env,
                std::vector<std::string> args = {"launcher"}) {
    args.insert(args.begin(), {"--until", "60000"});
    return pixdevrun(img.string(), args, keys, env);
  }

  std::string drive(const fs::path &p) { return "PIXDEV_DRIVE_A=" + p.string(); }

  std::vector<uint8_t> memory() {
    devimage m = readimage(img.string());
    return std::vector<uint8_t>(m.mem(), m.mem() + std::min<size_t>(m.filesize, IMG_MEMSIZE));
  }

  // A factory-fresh image whose directory is then replaced by d.
  void writeimage(const fixdir &d) {
    fs::remove(img);
    runresult reset = pixdevreset(img.string());
    ASSERT_EQ(reset.status, 0) << reset.err;
    std::vector<uint8_t> m = memory();
    fix_render(d, m);
    ASSERT_TRUE(patchimage(img.string(), 0, m.data(), m.size()));
  }

  // Checks the stand-in's line "A:\PIXVM.EXE SEG OFF SIZE" at the end of
  // out and returns the three numbers.
  std::vector<long> block(const runresult &r, const std::string &argv0 = "A:\\PIXVM.EXE") {
    std::string head = prompts + "execution:" + argv0 + " ";
    EXPECT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
    std::istringstream s(r.out.substr(std::min(head.size(), r.out.size())));
    std::vector<long> v(3, -1);
    s >> v[0] >> v[1] >> v[2];
    return v;
  }

  // The block addresses the data of the entry at e and carries size bytes.
  void expect_block_for(const std::vector<long> &b, entry e, long size) {
    ASSERT_NE(e.lin, 0u);
    EXPECT_EQ(b[0] * 16 + b[1], long(e.lin) + 21);
    EXPECT_GE(b[1], 1);
    EXPECT_LE(b[1], 16);
    EXPECT_EQ(b[2], size);
  }
};

fixdir freshlike() {
  fixdir d;
  d.base = FRESH_DIRBASE;
  d.start = FRESH_AREAS;
  d.limit = FRESH_LIMIT;
  return d;
}

TEST_F(LauncherRun, InstallThenAlreadyLoadedThenInstallAgain) {
  runresult r = run("0 down 1\n", {drive(standin)});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<long> first = block(r);
  std::vector<uint8_t> m = memory();
  entry e = findlua(m);
  EXPECT_EQ(e.size, chunk.size() + 24);
  expect_block_for(first, e, long(chunk.size()));
  ASSERT_NE(e.lin, 0u);
  EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), m.begin() + e.lin + 21));
  EXPECT_EQ(m[e.lin + 2], 1);
  EXPECT_EQ(m[e.lin + e.size - 3], 0);  // the trailer
  EXPECT_EQ(m[e.lin + e.size - 2] | m[e.lin + e.size - 1] << 8, e.size);
  std::vector<uint8_t> dirbefore(m.begin() + e.lin - 0x100, m.begin() + e.lin + e.size + 0x100);

  // the listing shows it: area, name, size, data size
  runresult lister = runprog({bin("pixdev"), "dir", "--image", img.string()});
  EXPECT_EQ(lister.status, 0);
  const std::string &listing = lister.out;
  std::istringstream rows(listing);
  bool listed = false;
  for (std::string row; std::getline(rows, row);) {
    std::istringstream f(row);
    std::string area, name;
    long size = 0, data = 0;
    if (f >> area >> name >> size >> data && area == "1" && name == "LUA")
      listed = size == long(chunk.size()) + 24 && data == long(chunk.size());
  }
  EXPECT_TRUE(listed) << listing;

  r = run("0 down 2\n", {drive(standin)});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(block(r), first);
  m = memory();
  EXPECT_TRUE(std::equal(dirbefore.begin(), dirbefore.end(), m.begin() + e.lin - 0x100));

  r = run("0 down 1\n", {drive(standin)});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(block(r), first);
  m = memory();
  EXPECT_TRUE(std::equal(dirbefore.begin(), dirbefore.end(), m.begin() + e.lin - 0x100));
}

TEST_F(LauncherRun, AlreadyLoadedOnAFreshImage) {
  runresult r = run("0 down 2\n", {drive(standin)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, prompts + "lua not found. Exit");
  std::vector<uint8_t> m = memory();
  // the message started at row 3, column 3: the cursor stands 19 columns on
  EXPECT_EQ(m[LIN_CURSOR], 3 + 19);
  EXPECT_EQ(m[LIN_CURSOR + 1], 3);
  EXPECT_EQ(findlua(m).lin, 0u);
}

TEST_F(LauncherRun, BothKeysDownInstalls) {
  runresult r = run("0 down 2\n0 down 1\n", {drive(standin)});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_block_for(block(r), findlua(memory()), long(chunk.size()));
}

TEST_F(LauncherRun, KeyPressedLaterIsWaitedFor) {
  runresult r = run("2500 down 1\n2600 up 1\n", {drive(standin)});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_block_for(block(r), findlua(memory()), long(chunk.size()));
}

TEST_F(LauncherRun, NoRuntimeEndsSilentlyWithStatusZero) {
  runresult r = run("0 down 1\n", {drive(nodrive)});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, prompts + "execution:");
  EXPECT_NE(findlua(memory()).lin, 0u);
}

TEST_F(LauncherRun, RuntimeIsStartedFromTheLaunchersDrive) {
  runresult r = run("0 down 1\n",
                    {drive(nodrive), "PIXDEV_DRIVE_B=" + standin.string(),
                     "RELAUNCH_PATH=" + bin("launcher"), "RELAUNCH_ARGV0=B:\\LAUNCHER.EXE"},
                    {"--exec", RELAUNCH});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  block(r, "B:\\PIXVM.EXE");
}

// An empty argument 0 gives the runtime's path an empty drive, so the exec
// fails and the launcher ends silently with 0 (a drive X that holds a
// runtime is not used).
TEST_F(LauncherRun, EmptyArgumentZeroStartsNoRuntime) {
  runresult r = run("0 down 1\n",
                    {drive(nodrive), "PIXDEV_DRIVE_X=" + standin.string(),
                     "RELAUNCH_PATH=" + bin("launcher"), "RELAUNCH_ARGV0="},
                    {"--exec", RELAUNCH});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, prompts + "execution:");
}

TEST_F(LauncherRun, EntryMadeElsewhereIsHandedOverAsItIs) {
  // An entry "A" before LUA puts LUA at the offset wanted.
  struct {
    uint16_t before;  // size of the entry in front, 0: none
    long off, segstep;
  } cases[] = {{0, 5, 1}, {27, 16, 1}, {28, 1, 2}};
  for (const auto &c : cases) {
    fixdir d = freshlike();
    if (c.before) d.areas[1].push_back(fixentry{"A", c.before, {}});
    d.areas[1].push_back(fixentry{"LUA", 1000, {}});
    d.areas[2].push_back(fixentry{"X", 50, {}});
    writeimage(d);
    uint32_t lin = d.start + c.before;
    ASSERT_EQ(findlua(memory()).lin, lin);

    runresult r = run("0 down 2\n", {drive(standin)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<long> b = block(r);
    EXPECT_EQ(b[0], long(lin / 16) + c.segstep) << "entry offset " << lin % 16;
    EXPECT_EQ(b[1], c.off) << "entry offset " << lin % 16;
    EXPECT_EQ(b[2], 1000 - 24);

    // an install resizes it to the chunk's size
    r = run("0 down 1\n", {drive(standin)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    entry e = findlua(memory());
    EXPECT_EQ(e.lin, lin);
    EXPECT_EQ(e.size, chunk.size() + 24);
    expect_block_for(block(r), e, long(chunk.size()));
  }
}

TEST_F(LauncherRun, InstallWithoutRoom) {
  // no room for a new entry: nothing is copied or started
  fixdir d = freshlike();
  d.areas[1].push_back(fixentry{"A", 100, {}});
  d.limit = d.start + 100 + 1000;
  writeimage(d);
  std::vector<uint8_t> before = memory();
  runresult r = run("0 down 1\n", {drive(standin)});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, prompts + "no room for lua. Exit");
  std::vector<uint8_t> after = memory();
  EXPECT_TRUE(std::equal(before.begin() + fix_first(d), before.begin() + fix_last(d) + 1,
                         after.begin() + fix_first(d)));

  // no room to grow an entry: it keeps its size and receives what fits
  d = freshlike();
  d.areas[1].push_back(fixentry{"LUA", 1000, {}});
  d.limit = d.start + 1000 + 100;
  writeimage(d);
  r = run("0 down 1\n", {drive(standin)});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<uint8_t> m = memory();
  entry e = findlua(m);
  EXPECT_EQ(e.size, 1000);
  expect_block_for(block(r), e, 1000 - 24);
  EXPECT_TRUE(std::equal(chunk.begin(), chunk.begin() + 976, m.begin() + e.lin + 21));
  EXPECT_EQ(m[e.lin + 997], 0);
  EXPECT_EQ(m[e.lin + 998] | m[e.lin + 999] << 8, 1000);
}

TEST_F(LauncherRun, RealRuntimeReportsTheBlock) {
  if (access(bin("PIXVM").c_str(), X_OK) != 0) GTEST_SKIP() << "PIXVM is not built";
  runresult r = run("0 down 1\n", {}, {"--until", "3000", "launcher"});
  entry e = findlua(memory());
  ASSERT_NE(e.lin, 0u);
  uint32_t data = e.lin + 21;
  uint32_t off = data % 16 == 0 ? 16 : data % 16;
  char want[64];
  snprintf(want, sizeof want, "execution:le segment\n%u:%u", (data - off) / 16, off);
  EXPECT_EQ(r.out.compare(0, prompts.size() + strlen(want), prompts + want), 0) << r.out;
}

}  // namespace
