// support_test.cpp: the shared helpers other tests stand on. A fault here
// (an environment entry not replaced, output cut short, a signal read as an
// exit) would quietly weaken every test that runs a program.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Checks the shared helpers against results known in advance: small shell commands go through
// runprog, files are written and read back, and device images come from hand-made bytes or from
// pixdev. A progcase row pairs one command with the status and the two streams it must give; the
// other tests hold their expectations inline. Tests that need files make their own tempdir, while
// scratchimage sets a path and PIXDEV_IMAGE for the whole process.
struct progcase {
  const char *what;
  std::vector<std::string> argv;
  int status;
  std::string out, err;
};

TEST(SupportRun, StatusAndBothStreams) {
  const progcase cases[] = {
      {"exit status and separate streams",
       {"/bin/sh", "-c", "printf out; printf err >&2; exit 3"},
       3,
       "out",
       "err"},
      {"a name found in PATH", {"sh", "-c", "echo found"}, 0, "found\n", ""},
      {"killed by a signal", {"/bin/sh", "-c", "kill -TERM $$"}, 128 + 15, "", ""},
      {"standard input is empty, not the terminal",
       {"/bin/sh", "-c", "cat; echo end"},
       0,
       "end\n",
       ""},
      {"arguments pass as they are",
       {"/bin/sh", "-c", "printf '[%s]' \"$@\"", "x", "a b", "", "*"},
       0,
       "[a b][][*]",
       ""},
      {"bytes with zeros", {"/bin/sh", "-c", "printf 'a\\000b'"}, 0, std::string("a\0b", 3), ""},
  };
  for (const progcase &c : cases) {
    runresult r = runprog(c.argv);
    // r.err is printed along with a wrong status because runprog puts its own reason there when a
    // program cannot be started.
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

// Both sizes exceed the 64 KiB a Linux pipe holds by default, so a child writing to an undrained
// pipe would block. runprog gives it files instead.
TEST(SupportRun, OutputLargerThanAPipeIsKeptWhole) {
  runresult r =
      runprog({"/bin/sh", "-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(300000, '\0'));
  EXPECT_EQ(r.err.size(), 200000u);
}

TEST(SupportRun, ProgramThatCannotStartIsReported) {
  runresult r = runprog({"/nonexistent/program"});
  EXPECT_EQ(r.status, 127);
  EXPECT_NE(r.err.find("/nonexistent/program"), std::string::npos) << r.err;
  // An empty argv returns before anything is spawned, so status keeps its initial -1 and not the
  // 127 of a failed start.
  EXPECT_EQ(runprog({}).status, -1);
}

TEST(SupportRun, ExtraEnvironmentAddsOrReplacesOneEntry) {
  // The name ends at the first equals sign, so PIXTEST_NEW gets the value a=b. The grep count of 1
  // shows that HOME was replaced and not listed twice.
  runresult r = runprog(
      {"/bin/sh", "-c", "printf '%s|%s|' \"$HOME\" \"$PIXTEST_NEW\"; env | grep -c '^HOME='"},
      {"HOME=/elsewhere", "PIXTEST_NEW=a=b"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "/elsewhere|a=b|1\n");
  // this process's own environment is untouched
  runresult plain = runprog({"/bin/sh", "-c", "printf '%s' \"${PIXTEST_NEW-unset}\""});
  EXPECT_EQ(plain.out, "unset");
}

TEST(SupportRun, RunsInTheDirectoryGiven) {
  tempdir d;
  ASSERT_FALSE(d.path.empty());
  runresult r = runprog({"/bin/sh", "-c", "pwd -P; : > made"}, {}, d.path);
  EXPECT_EQ(r.status, 0) << r.err;
  // pwd -P prints the path with symbolic links resolved, so the expected path must be made
  // canonical too.
  EXPECT_EQ(r.out, fs::canonical(d.path).string() + "\n");
  EXPECT_TRUE(fs::exists(d / "made"));
  // The change of directory fails before the program is executed, which counts as a failed start.
  EXPECT_EQ(runprog({"/bin/true"}, {}, d / "absent").status, 127);
}

TEST(SupportFiles, TempdirGoesWithEverythingInIt) {
  std::string path;
  {
    tempdir d;
    // The path is copied out because the tempdir is destroyed at the end of the inner block.
    path = d.path;
    ASSERT_TRUE(fs::is_directory(path));
    fs::create_directories(d / "a/b");
    ASSERT_TRUE(writefile(d / "a/b/f", "x"));
    tempdir other;
    EXPECT_NE(other.path, path);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(SupportFiles, WriteReadAndPatchKeepEveryByte) {
  tempdir d;
  // The explicit length 4 keeps the leading zero byte, and the CR LF pair would show any text-mode
  // translation.
  std::string bytes = std::string("\0\xff\r\n", 4) + std::string(5000, 'z');
  ASSERT_TRUE(writefile(d / "f", bytes));
  EXPECT_EQ(readfile(d / "f"), bytes);
  // The file has 5004 bytes and the patch covers 4998 to 5001, so the last two must survive.
  ASSERT_TRUE(patchimage(d / "f", 4998, "ABCD", 4));
  bytes.replace(4998, 4, "ABCD");
  EXPECT_EQ(readfile(d / "f"), bytes);
  EXPECT_EQ(readfile(d / "absent"), "");
  EXPECT_FALSE(writefile(d / "absent/f", "x"));
  EXPECT_FALSE(patchimage(d / "absent", 0, "x", 1));
}

TEST(SupportImage, ShortFileIsFlaggedAndReadAsZeros) {
  tempdir d;
  ASSERT_TRUE(writefile(d / "img", std::string("\x34\x12\x78\x56", 4)));
  devimage m = readimage(d / "img");
  EXPECT_EQ(m.filesize, 4u);
  ASSERT_EQ(m.bytes.size(), size_t(IMG_SIZE));
  // Words are little-endian: 34 12 reads as 1234h and 78 56 as 5678h, giving vector 0 the segment
  // 5678h and offset 1234h.
  EXPECT_EQ(m.word(0), 0x1234);
  EXPECT_EQ(m.vect(0), 0x56781234u);
  EXPECT_EQ(m.hw()->version, 0u);
}

// A fresh image from pixdev itself: the factory values image.h names, the
// vectors at the ROM's handlers, the hardware page's magic.
TEST(SupportImage, FreshImageReadsAsTheFactoryMadeIt) {
  tempdir d;
  runresult r = pixdevreset(d / "device.img");
  ASSERT_EQ(r.status, 0) << r.err;
  devimage m = readimage(d / "device.img");
  EXPECT_EQ(m.filesize, size_t(IMG_SIZE));
  EXPECT_EQ(std::string(m.hw()->magic, 8), std::string(IMG_MAGIC, 8));
  EXPECT_EQ(m.word(LIN_DIRBASE), FRESH_DIRBASE);
  EXPECT_EQ(m.mem()[LIN_CONTRAST], FRESH_CONTRAST);
  EXPECT_EQ(m.vect(0x09), uint32_t(ROMSEG) << 16 | ROM_KEYB);
  EXPECT_EQ(m.vect(0xFF), uint32_t(ROMSEG) << 16 | ROM_SYSCALL);
}

TEST(SupportImage, ScratchImageIsSetOnceForTheProcess) {
  const std::string &image = scratchimage();
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(std::string(getenv("PIXDEV_IMAGE")), image);
  // Only the directory is checked, since scratchimage names device.img without creating it.
  EXPECT_TRUE(fs::is_directory(fs::path(image).parent_path()));
  EXPECT_EQ(scratchimage(), image);
}

}  // namespace
