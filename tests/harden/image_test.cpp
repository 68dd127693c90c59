// The device image as outside input: files that are not images are
// refused with a message and left alone; programs that map one image at
// once leave it sound; a program killed in the middle of an install
// leaves an image that the next run reads, and a damaged directory is
// reported as such.
#include "device/image.h"
#include "launcher/handover.h"
#include "launcher/memdir.h"
#include "platform/plat.h"
#include "tests/harden/lab.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class Image : public ::testing::Test {
 protected:
  tempdir dir;
  std::string img = dir / "device.img";

  std::string fresh() {
    std::string p = dir / "fresh.img";
    runresult r = pixdevreset(p);
    EXPECT_EQ(r.status, 0) << r.err;
    return readfile(p);
  }

  runresult launcher(const std::string &key, int untilms) {
    return pixdevrun(img, {"--until", std::to_string(untilms), "launcher"},
                     "0 down " + key + "\n");
  }

  runresult listing() { return runprog({bin("pixdev"), "dir", "--image", img}); }
};

TEST_F(Image, FilesThatAreNotImagesAreRefusedAndLeftAlone) {
  std::string good = fresh();
  ASSERT_EQ(good.size(), IMG_SIZE);
  std::string garbage(IMG_SIZE, '\0');
  std::mt19937 rng(7);
  for (char &c : garbage) c = char(rng());
  std::string version = good;
  version[IMG_MEMSIZE + 8] = char(IMG_VERSION + 1);
  struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"memory only", good.substr(0, IMG_MEMSIZE)},
      {"one byte short", good.substr(0, IMG_SIZE - 1)},
      {"one byte long", good + "x"},
      {"garbage", garbage},
      {"zeros", std::string(IMG_SIZE, '\0')},
      {"other version", version},
  };
  for (auto &c : cases) {
    ASSERT_TRUE(writefile(img, c.bytes)) << c.name;
    std::vector<std::vector<std::string>> runs = {
        {bin("pixdev"), "dir", "--image", img},
        {bin("pixdev"), "run", "--headless", "--image", img, "--timeout", "20", "launcher"},
    };
    for (auto &argv : runs) {
      runresult r = runprog(argv);
      EXPECT_NE(r.status, 0) << c.name << ": " << argv[1];
      EXPECT_LT(r.status, 128) << c.name << ": " << argv[1];
      EXPECT_NE(r.err.find(img), std::string::npos) << c.name << ": " << r.err;
    }
    // A device program started on its own, as the launcher's exec would.
    runresult r = runprog({bin("PIXVM"), "000000000000"}, {"PIXDEV_IMAGE=" + img});
    EXPECT_EQ(r.status, PLAT_NOIMAGE) << c.name;
    EXPECT_NE(r.err.find(img), std::string::npos) << c.name << ": " << r.err;
    EXPECT_TRUE(readfile(img) == c.bytes) << c.name << ": the file was changed";
  }
}

// The installed chunk loads: the launcher's "2" finds it and PIXVM runs the
// game without a loader message.
void expectinstalled(const runresult &r) {
  EXPECT_EQ(r.status, 124) << r.out << r.err;
  EXPECT_NE(r.out.find("chargement:\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("precompiled chunk"), std::string::npos) << r.err;
}

TEST_F(Image, ConcurrentInstallsLeaveOneSoundEntry) {
  for (int round = 0; round < 3; round++) {
    ASSERT_EQ(pixdevreset(img).status, 0);
    ASSERT_TRUE(writefile(dir / "keys", "0 down 1\n"));
    std::vector<pid_t> pids;
    for (int i = 0; i < 6; i++) {
      pid_t p = fork();
      if (p == 0) {
        int nul = open("/dev/null", O_WRONLY);
        dup2(nul, 1);
        dup2(nul, 2);
        execl(bin("pixdev").c_str(), "pixdev", "run", "--headless", "--image", img.c_str(),
              "--keys", (dir / "keys").c_str(), "--until", "3000", "--timeout", "60",
              "launcher", static_cast<char *>(nullptr));
        _exit(127);
      }
      pids.push_back(p);
    }
    for (pid_t p : pids) {
      int st;
      waitpid(p, &st, 0);
      EXPECT_TRUE(WIFEXITED(st)) << "a run ended by a signal";
    }
    runresult d = listing();
    EXPECT_EQ(d.status, 0) << d.err;
    size_t first = d.out.find("\n1    LUA ");
    EXPECT_NE(first, std::string::npos) << d.out;
    EXPECT_EQ(d.out.find("\n1    LUA ", first + 1), std::string::npos) << d.out;
    expectinstalled(launcher("2", 8000));
  }
}

// Big entries above area 1, so that an install moves half a megabyte and
// a kill has time to land in the middle of it.
void fillabove(const std::string &img) {
  pid_t p = fork();
  if (p == 0) {
    setenv("PIXDEV_IMAGE", img.c_str(), 1);
    plat_toolmode();
    plat_mem();
    int bad = 0;
    for (int k = 0; k < 8; k++) {
      char name[] = "BIG0";
      name[3] = char('0' + k);
      bad |= setentry(2, name, 60000, SET_CREATE);
    }
    plat_sync();
    _exit(bad != 0);
  }
  int st;
  waitpid(p, &st, 0);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

TEST_F(Image, KilledInstallLeavesAReadableImage) {
  std::mt19937 rng(11);
  int damaged = 0, whole = 0;
  for (int round = 0; round < 12; round++) {
    ASSERT_EQ(pixdevreset(img).status, 0);
    fillabove(img);
    ASSERT_TRUE(writefile(dir / "keys", "0 down 1\n"));
    pid_t p = fork();
    if (p == 0) {
      setpgid(0, 0);
      int nul = open("/dev/null", O_WRONLY);
      dup2(nul, 1);
      dup2(nul, 2);
      execl(bin("pixdev").c_str(), "pixdev", "run", "--headless", "--image", img.c_str(),
            "--keys", (dir / "keys").c_str(), "--until", "3000", "launcher",
            static_cast<char *>(nullptr));
      _exit(127);
    }
    setpgid(p, p);
    usleep(useconds_t(rng() % 40000));
    kill(-p, SIGKILL);
    int st;
    waitpid(p, &st, 0);
    usleep(20000);  // the group's other members end too

    EXPECT_EQ(readimage(img).filesize, IMG_SIZE);
    runresult d = listing();
    EXPECT_LT(d.status, 2) << d.err;
    if (d.status == 1) {
      damaged++;
      EXPECT_NE(d.err.find("damaged"), std::string::npos) << d.err;
    } else {
      whole++;
    }
    // The next run reads it: an install either succeeds or is refused
    // with the launcher's message; nothing crashes.
    runresult r = launcher("1", 8000);
    EXPECT_LT(r.status, 128) << r.err;
    if (d.status == 0) expectinstalled(r);
  }
  RecordProperty("damaged", damaged);
  RecordProperty("whole", whole);
}

// Any six bytes of hand-over block are read within the device's memory:
// seg:off wraps at 1 MiB as on the real-mode machine, a size runs on past
// the top into address 0, and the loader judges whatever lies there.
TEST_F(Image, HandOverBlocksAtTheEdgesAreReadSafely) {
  struct {
    uint16_t seg, off, size;
    const char *reason;
  } blocks[] = {
      {0xFFFF, 0xFFFF, 0xFFFF, "bad header"},  // linear 0FFEF, 64 KiB
      {0xF000, 0xFFFF, 0xFFFF, "bad header"},  // linear FFFFF, then 0 onward
      {0xFFFF, 0x0010, 0xFFFF, "bad header"},  // linear 0: the interrupt table
      {0x0000, 0x0000, 0x0000, "unexpected end"},
      {0xFFFF, 0xFFFF, 0x0005, "unexpected end"},
  };
  ASSERT_EQ(pixdevreset(img).status, 0);
  for (auto &b : blocks) {
    uint8_t block[6] = {uint8_t(b.seg), uint8_t(b.seg >> 8), uint8_t(b.off),
                        uint8_t(b.off >> 8), uint8_t(b.size), uint8_t(b.size >> 8)};
    char arg[HANDOVER_ARGLEN];
    handover_encode(block, arg);
    std::string start = dir / "start";
    ASSERT_TRUE(writefile(start, "#!/bin/sh\nexec '" + bin("PIXVM") + "' " + arg + "\n"));
    chmod(start.c_str(), 0755);
    runresult r = pixdevrun(img, {"--exec", start});
    EXPECT_EQ(r.status, 1) << arg << ": " << r.err;
    EXPECT_EQ(r.err, std::string("?: ") + b.reason + " in precompiled chunk") << arg;
  }
}

}  // namespace
