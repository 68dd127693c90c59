// The device image as outside input: files that are not images are
// refused with a message and left alone; runs started on one image at once
// take it one at a time, the others refused, and leave it sound; a program
// killed in the middle of an install leaves an image that the next run
// reads, and a damaged directory is reported as such.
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
#include <functional>
#include <random>
#include <sys/file.h>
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
    return pixdevrun(img, {"--until", std::to_string(untilms), "launcher"}, "0 down " + key + "\n");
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

// What the launcher prints when it installs the chunk on a fresh image and
// starts PIXVM: the entry LUA is the first of area 1, its data 21 bytes in,
// so at paragraph FRESH_AREAS / 16 + 1, offset 5.
const std::string installout =
    "1->charger dans la memoire\n2->deja charge\nexecution:le segment\n" +
    std::to_string(FRESH_AREAS / 16 + 1) + ":5chargement:\n";

// Exit status and message of a run or reset refused because another run
// holds the image (pixdev --help).
constexpr int INUSE = 75;
std::string inuse(const std::string &img) {
  return "pixdev: " + img + " is in use by another run\n";
}

// pixdev run --headless ARGS on img in the background, its output in files.
pid_t startrun(const std::string &img, const std::vector<std::string> &args, const std::string &out,
               const std::string &err) {
  std::vector<std::string> all = {bin("pixdev"), "run", "--headless", "--image", img};
  all.insert(all.end(), args.begin(), args.end());
  pid_t p = fork();
  if (p == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char *> a;
    for (auto &s : all) a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  return p;
}

int statusof(pid_t p) {
  int st;
  if (waitpid(p, &st, 0) != p) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Waits (at most 5 s) until no process holds the run lock of img.
bool lockfree(const std::string &img) {
  int fd = open(img.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool free = false;
  for (int i = 0; i < 500 && !(free = flock(fd, LOCK_EX | LOCK_NB) == 0); i++) usleep(10000);
  close(fd);
  return free;
}

// The installed chunk loads: the launcher's "2" finds it and PIXVM runs the
// game without a loader message.
void expectinstalled(const runresult &r) {
  EXPECT_EQ(r.status, 124) << r.out << r.err;
  EXPECT_NE(r.out.find("chargement:\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("precompiled chunk"), std::string::npos) << r.err;
}

// Six runs started at once: each either runs whole, with the launcher's full
// output, or is refused at once without a word on standard output.
TEST_F(Image, ConcurrentInstallsLeaveOneSoundEntry) {
  for (int round = 0; round < 3; round++) {
    ASSERT_EQ(pixdevreset(img).status, 0);
    ASSERT_TRUE(writefile(dir / "keys", "0 down 1\n"));
    std::vector<pid_t> pids;
    for (int i = 0; i < 6; i++)
      pids.push_back(
          startrun(img, {"--keys", dir / "keys", "--until", "3000", "--timeout", "60", "launcher"},
                   dir / ("out" + std::to_string(i)), dir / ("err" + std::to_string(i))));
    int whole = 0;
    for (size_t i = 0; i < pids.size(); i++) {
      int status = statusof(pids[i]);
      EXPECT_LT(status, 128) << "a run ended by a signal";
      std::string out = readfile(dir / ("out" + std::to_string(i)));
      std::string err = readfile(dir / ("err" + std::to_string(i)));
      if (status == INUSE) {
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, inuse(img));
        continue;
      }
      whole++;
      EXPECT_EQ(status, 124) << err;
      // Later runs find the entry made by an earlier one and resize it.
      EXPECT_EQ(out, installout) << err;
    }
    EXPECT_GE(whole, 1);
    runresult d = listing();
    EXPECT_EQ(d.status, 0) << d.err;
    size_t first = d.out.find("\n1    LUA ");
    EXPECT_NE(first, std::string::npos) << d.out;
    EXPECT_EQ(d.out.find("\n1    LUA ", first + 1), std::string::npos) << d.out;
    expectinstalled(launcher("2", 8000));
  }
}

// A run in real time, tried against while the launcher waits for its key
// and again after its exec into PIXVM: the second run and a reset are
// refused and change nothing, the first runs on to its end with its whole
// output, and the image it leaves is sound.
TEST_F(Image, SecondRunWhileOneRunsIsRefusedAndTheFirstCompletes) {
  ASSERT_EQ(pixdevreset(img).status, 0);
  ASSERT_TRUE(writefile(dir / "keys", "400 down 1\n"));
  std::string out = dir / "out", err = dir / "err";
  pid_t first = startrun(
      img, {"--realtime", "--keys", dir / "keys", "--until", "4000", "--timeout", "60", "launcher"},
      out, err);
  for (const char *mark : {"2->deja charge\n", "chargement:\n"}) {
    SCOPED_TRACE(mark);
    for (int i = 0; i < 2000 && readfile(out).find(mark) == std::string::npos; i++) usleep(5000);
    ASSERT_NE(readfile(out).find(mark), std::string::npos) << readfile(err);
    struct stat before;
    ASSERT_EQ(stat(img.c_str(), &before), 0);
    runresult second = pixdevrun(img, {"--until", "3000", "launcher"}, "0 down 2\n");
    EXPECT_EQ(second.status, INUSE);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, inuse(img));
    runresult reset = pixdevreset(img);
    EXPECT_EQ(reset.status, INUSE);
    EXPECT_EQ(reset.err, inuse(img));
    struct stat after;
    ASSERT_EQ(stat(img.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the refused reset replaced the image";
  }
  EXPECT_EQ(statusof(first), 124) << readfile(err);
  EXPECT_EQ(readfile(out), installout);
  // Its only message is the stop at --until (in real time, at the tick that
  // reaches it).
  std::string stop = readfile(err);
  const std::string head = "pixdev: stopped at device time ", foot = " ms (--until)\n";
  ASSERT_GT(stop.size(), head.size() + foot.size()) << stop;
  EXPECT_EQ(stop.substr(0, head.size()), head);
  EXPECT_EQ(stop.substr(stop.size() - foot.size()), foot);
  EXPECT_GE(strtoul(stop.c_str() + head.size(), nullptr, 10), 4000ul) << stop;
  runresult d = listing();
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.out.find("\n1    LUA "), std::string::npos) << d.out;
  expectinstalled(launcher("2", 8000));
}

// Runs change in a child process on the image at img, in tool mode, and
// syncs: as pixdev edits an image from outside the device.
template <class F>
void intool(const std::string &img, F change) {
  pid_t p = fork();
  if (p == 0) {
    setenv("PIXDEV_IMAGE", img.c_str(), 1);
    plat_toolmode();
    plat_mem();
    bool ok = change();
    plat_sync();
    _exit(ok ? 0 : 1);
  }
  int st;
  waitpid(p, &st, 0);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

// Big entries above area 1, so that an install moves half a megabyte and
// a kill has time to land in the middle of it.
void fillabove(const std::string &img) {
  intool(img, [] {
    int bad = 0;
    for (int k = 0; k < 8; k++) {
      char name[] = "BIG0";
      name[3] = char('0' + k);
      bad |= setentry(2, name, 60000, SET_CREATE);
    }
    return bad == 0;
  });
}

// Damaged trailers in two areas: `pixdev dir` marks both entries, names each
// with the address where its damage begins, lists the sound ones after
// them, and ends with status 1; the next install changes nothing.
TEST_F(Image, DirNamesEachDamagedEntryAndInstallsAreRefused) {
  ASSERT_EQ(pixdevreset(img).status, 0);
  fillabove(img);
  expectinstalled(launcher("1", 8000));
  const uint32_t lua = FRESH_AREAS, luasize = readimage(img).word(lua);
  const uint32_t big3 = lua + luasize + 3 * 60000;
  ASSERT_GT(luasize, 24u);
  const uint8_t seven = 7, zero[2] = {0, 0};
  ASSERT_TRUE(patchimage(img, lua + luasize - 3, &seven, 1));
  ASSERT_TRUE(patchimage(img, big3 + 60000 - 2, zero, 2));
  runresult d = listing();
  EXPECT_EQ(d.status, 1) << d.err;
  char lualine[64];
  snprintf(lualine, sizeof lualine, "\n1    LUA      %5u %5u  damaged\n", luasize, luasize - 24);
  EXPECT_NE(d.out.find(lualine), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("\n2    BIG3     60000 59986  damaged\n2    BIG4     60000 59986\n"),
            std::string::npos)
      << d.out;
  char want[2][128];
  snprintf(want[0], sizeof want[0],
           "area 1, entry LUA at %05X: its trailer does not repeat its size", unsigned(lua));
  snprintf(want[1], sizeof want[1],
           "area 2, entry BIG3 at %05X: its trailer does not repeat its size", unsigned(big3));
  for (const char *w : want) EXPECT_NE(d.err.find(w), std::string::npos) << d.err;

  std::string before = readfile(img).substr(FRESH_AREAS - 0x70, FRESH_LIMIT - FRESH_AREAS);
  runresult r = launcher("1", 8000);
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_TRUE(readfile(img).substr(FRESH_AREAS - 0x70, FRESH_LIMIT - FRESH_AREAS) == before)
      << "the refused install changed the directory";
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
      int log = open((dir / "run.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(log, 1);
      dup2(log, 2);
      execl(bin("pixdev").c_str(), "pixdev", "run", "--headless", "--image", img.c_str(), "--keys",
            (dir / "keys").c_str(), "--until", "3000", "launcher", static_cast<char *>(nullptr));
      _exit(127);
    }
    setpgid(p, p);
    usleep(useconds_t(rng() % 40000));
    kill(-p, SIGKILL);
    int st;
    waitpid(p, &st, 0);
    usleep(20000);  // the group's other members end too
    EXPECT_TRUE(lockfree(img)) << "the killed run left the image held";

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

long long allocatedbytes(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? (long long)st.st_blocks * 512 : -1;
}

// An image with holes (a sparse copy) is given its blocks when it is opened,
// its content unchanged, so no write to its mapping can meet a full disk.
TEST_F(Image, SparseImageIsAllocatedWholeWhenOpened) {
  std::string good = fresh();
  std::string sparse = dir / "sparse.img";
  ASSERT_EQ(runprog({"cp", "--sparse=always", dir / "fresh.img", sparse}).status, 0);
  if (allocatedbytes(sparse) >= (long long)IMG_SIZE) GTEST_SKIP() << "no sparse files here";
  runresult r = runprog({bin("pixdev"), "dir", "--image", sparse});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GE(allocatedbytes(sparse), (long long)IMG_SIZE);
  EXPECT_TRUE(readfile(sparse) == good);
  // and a fresh image is made whole
  ASSERT_EQ(runprog({bin("pixdev"), "dir", "--image", dir / "new.img"}).status, 0);
  EXPECT_GE(allocatedbytes(dir / "new.img"), (long long)IMG_SIZE);
}

// On a disk too small for an image (a tmpfs of 256 KiB, mounted in a mount
// namespace of the test's own, inside its folder): a sparse image there and
// a fresh one are refused with a message, and nothing dies of SIGBUS.
TEST_F(Image, DiskThatCannotHoldTheImageIsReportedNotFatal) {
  fresh();
  std::string small = dir / "small";
  mkdir(small.c_str(), 0755);
  std::string script =
      "mount -t tmpfs -o size=256k pixtest \"$1\" || exit 99\n"
      "cp --sparse=always \"$2\" \"$1/sparse.img\" || exit 98\n"
      "\"$3\" dir --image \"$1/sparse.img\"; echo \"dir $?\"\n"
      "\"$3\" run --headless --image \"$1/sparse.img\" --until 100 launcher; echo \"run $?\"\n"
      "\"$3\" dir --image \"$1/new.img\"; echo \"new $?\"\n"
      "ls -A \"$1\"\n";
  runresult r = runprog({"unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh",
                         small, dir / "fresh.img", bin("pixdev")});
  if (r.status == 99 || r.status == 98 || r.out.find("dir ") == std::string::npos)
    GTEST_SKIP() << "no private tmpfs here: " << r.err;
  EXPECT_NE(r.out.find("dir 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("run 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("new 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("new 2\nsparse.img\n"), std::string::npos) << "a file was left: " << r.out;
  EXPECT_NE(r.err.find("sparse.img: the disk cannot hold the whole image"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("new.img: the disk cannot hold a fresh image"), std::string::npos) << r.err;
}

// Installs cut off at many points, by --until (a stop at an exact device
// time, wherever the program is) and by kill -9 of the whole run: whenever
// the directory is left damaged, the next command says so and names the
// way back, and `pixdev restore` gives back the image from before the run
// byte for byte, every time.
TEST_F(Image, RestoreGivesBackTheImageFromBeforeEveryCutOffInstall) {
  std::mt19937 rng(20);
  int trials = 0, identical = 0, damaged = 0, told = 0, damagedbykill = 0;
  for (int round = 0; round < 48; round++) {
    bool bykill = round % 2 == 1;
    ASSERT_EQ(pixdevreset(img).status, 0);
    fillabove(img);
    std::string earlier = readfile(img);
    ASSERT_TRUE(writefile(dir / "keys", "0 down 1\n"));
    if (bykill) {
      pid_t p = fork();
      if (p == 0) {
        setpgid(0, 0);
        int out = open((dir / "run.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        // In real time at 20 times the device's pace, the install's moves
        // last a few hundred ms of wall time: most kills land inside one.
        execl(bin("pixdev").c_str(), "pixdev", "run", "--headless", "--realtime", "--speed", "20",
              "--image", img.c_str(), "--keys", (dir / "keys").c_str(), "--until", "8000",
              "launcher", static_cast<char *>(nullptr));
        _exit(127);
      }
      setpgid(p, p);
      usleep(useconds_t(rng() % 400000));
      kill(-p, SIGKILL);
      int st;
      waitpid(p, &st, 0);
      ASSERT_TRUE(lockfree(img)) << "the killed run left the image held";
    } else {
      std::string until = std::to_string(20 + rng() % 6000);
      runresult r = runprog({bin("pixdev"), "run", "--headless", "--image", img, "--keys",
                             dir / "keys", "--until", until, "launcher"});
      EXPECT_EQ(r.status, 124) << "--until " << until << ": " << r.err;
    }
    trials++;
    runresult d = listing();
    EXPECT_LT(d.status, 2) << d.err;
    if (d.status == 1) {
      damaged++;
      damagedbykill += bykill;
      bool says =
          d.err.find("did not end cleanly; the memory directory is damaged") != std::string::npos &&
          d.err.find("pixdev restore --image " + img) != std::string::npos;
      EXPECT_TRUE(says) << d.err;
      told += says;
    }
    runresult r = runprog({bin("pixdev"), "restore", "--image", img});
    EXPECT_EQ(r.status, 0) << r.err;
    bool same = readfile(img) == earlier;
    EXPECT_TRUE(same) << "round " << round << (bykill ? " (kill -9)" : " (--until)");
    identical += same;
    EXPECT_EQ(listing().status, 0);
  }
  std::printf(
      "cut-off installs: %d (half by --until, half by kill -9), %d left the directory "
      "damaged (%d by --until, %d by kill -9), %d of those were told; %d restores "
      "byte-identical\n",
      trials, damaged, damaged - damagedbykill, damagedbykill, told, identical);
  RecordProperty("trials", trials);
  RecordProperty("damaged", damaged);
  RecordProperty("identical", identical);
  EXPECT_GT(damaged, 4) << "the trials never cut a directory change";
}

// A run after one that was cut off says so and keeps the copy from before
// the cut-off run; a restore is refused while a run holds the image.
TEST_F(Image, CopyFromBeforeACutOffRunOutlivesTheNextRun) {
  ASSERT_EQ(pixdevreset(img).status, 0);
  fillabove(img);
  std::string earlier = readfile(img);
  // cut off in the middle of its directory change (device time ~1 s in)
  runresult cut = pixdevrun(img, {"--until", "1000", "launcher"}, "0 down 1\n");
  EXPECT_EQ(cut.status, 124);
  ASSERT_EQ(listing().status, 1) << "the stop did not cut the change";
  EXPECT_NE(cut.err.find("the run left the memory directory damaged"), std::string::npos)
      << cut.err;
  runresult next = pixdevrun(img, {"--until", "3000", "launcher"}, "0 down 1\n");
  EXPECT_NE(next.err.find("pixdev: the run of launcher begun "), std::string::npos) << next.err;
  EXPECT_NE(next.err.find("did not end cleanly"), std::string::npos) << next.err;

  std::string out = dir / "out", err = dir / "err";
  pid_t first = startrun(img, {"--realtime", "--timeout", "20", "launcher"}, out, err);
  for (int i = 0; i < 500 && readfile(out).find("2->") == std::string::npos; i++) usleep(10000);
  std::string during = readfile(img);
  runresult refused = runprog({bin("pixdev"), "restore", "--image", img});
  EXPECT_EQ(refused.status, INUSE);
  EXPECT_EQ(refused.err, inuse(img));
  kill(first, SIGTERM);
  EXPECT_EQ(statusof(first), 128 + SIGTERM);
  // a reset names the cut-off run too, and the copy outlives it
  runresult reset = pixdevreset(img);
  EXPECT_EQ(reset.status, 0);
  EXPECT_NE(reset.err.find("did not end cleanly; the memory directory is damaged"),
            std::string::npos)
      << reset.err;

  runresult back = runprog({bin("pixdev"), "restore", "--image", img});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_NE(back.out.find(img + " is back as it was before "), std::string::npos) << back.out;
  EXPECT_TRUE(readfile(img) == earlier) << "not the image from before the cut-off run";
}

// The copy kept before a run is the image as the run found it, byte for
// byte, run after run: whichever blocks changed since the copy before (the
// memory directory here and there, the clock's words, the hardware page)
// and whatever stands at the copy's name (an earlier copy, one linked
// under another name as well, a symbolic link) — the last two are replaced,
// never written through.
TEST_F(Image, KeptCopyIsTheImageAsEachRunFoundIt) {
  ASSERT_EQ(pixdevreset(img).status, 0);
  std::string chunk = compilelua("local x = 1\n");
  ASSERT_FALSE(chunk.empty());
  ASSERT_TRUE(writefile(dir / "t.chunk", chunk));
  std::string kept = img + ".before", other = dir / "other", target = dir / "target";
  std::string linked;  // the other file's bytes when it was linked
  struct step {
    const char *what;
    std::function<void()> change;
  };
  const step steps[] = {
      {"the first copy", [] {}},
      {"entries made in area 2", [&] { fillabove(img); }},
      {"the same image again", [] {}},
      {"an entry resized, one deleted",
       [&] {
         intool(img, [] {
           return setentry(2, "BIG3", 200, SET_RESIZE) == 0 &&
                  setentry(2, "BIG6", 0, SET_DELETE) == 0;
         });
       }},
      {"the copy also linked as another file",
       [&] {
         ASSERT_EQ(link(kept.c_str(), other.c_str()), 0);
         linked = readfile(other);
       }},
      {"the copy's name a symbolic link",
       [&] {
         ASSERT_TRUE(writefile(target, "not an image"));
         ASSERT_EQ(unlink(kept.c_str()), 0);
         ASSERT_EQ(symlink(target.c_str(), kept.c_str()), 0);
       }},
      {"an entry made in area 1",
       [&] { intool(img, [] { return setentry(1, "NEW", 3000, SET_CREATE) == 0; }); }},
  };
  for (const step &s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    std::string found = readfile(img);
    runresult r = pixdevrun(img, {dir / "t.chunk"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(lstat(kept.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1);
    EXPECT_TRUE(readfile(kept) == found) << "the copy is not the image the run found";
    EXPECT_FALSE(readfile(img) == found) << "the run changed nothing: no test of the copy";
  }
  EXPECT_TRUE(readfile(other) == linked) << "written through the other name";
  EXPECT_EQ(readfile(target), "not an image") << "written through the symbolic link";
}

// A copy that pixdev was stopped in the middle of bringing up to date (its
// own mark still says so) is refused by `pixdev restore`, the image left as
// it is; the next run makes the copy whole again.
TEST_F(Image, CopyCutOffWhileBeingMadeIsNotPutBack) {
  std::string chunk = compilelua("local x = 1\n");
  ASSERT_TRUE(writefile(dir / "t.chunk", chunk));
  ASSERT_EQ(pixdevreset(img).status, 0);
  ASSERT_EQ(pixdevrun(img, {dir / "t.chunk"}).status, 0);
  std::string kept = img + ".before";
  int fd = open(kept.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  uint32_t mark = KEPT_PARTIAL;
  off_t at = off_t(IMG_MEMSIZE + offsetof(hwpage, run) + offsetof(hwrun, mark));
  ASSERT_EQ(pwrite(fd, &mark, sizeof mark, at), ssize_t(sizeof mark));
  close(fd);
  std::string now = readfile(img);
  runresult r = runprog({bin("pixdev"), "restore", "--image", img});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("was cut off while it was being made"), std::string::npos) << r.err;
  EXPECT_TRUE(readfile(img) == now) << "the image was changed";
  ASSERT_EQ(pixdevrun(img, {dir / "t.chunk"}).status, 0);
  EXPECT_TRUE(readfile(kept) == now);
  EXPECT_EQ(runprog({bin("pixdev"), "restore", "--image", img}).status, 0);
  EXPECT_TRUE(readfile(img) == now);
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
      {0xFFFF, 0xFFFF, 0x0005, "bad header"},  // 5 bytes that are no header's start
  };
  ASSERT_EQ(pixdevreset(img).status, 0);
  for (auto &b : blocks) {
    uint8_t block[6] = {uint8_t(b.seg),      uint8_t(b.seg >> 8), uint8_t(b.off),
                        uint8_t(b.off >> 8), uint8_t(b.size),     uint8_t(b.size >> 8)};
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
