// Output files by what their path names: a new path or a regular file is
// replaced whole, a device node or a FIFO is written into and stays, a
// symlink is written through and stays; through fileout_write itself and
// through the programs that write output files (pixc -o, pixdev's --snap).
#include "hostio/fileout.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

std::set<std::string> names(const std::string &dir) {
  std::set<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') out.insert(e->d_name);
    closedir(d);
  }
  return out;
}

// A character device node in dir, a null device (1, 3): writes to it go
// nowhere. "" when this process may not make device nodes.
std::string nullnode(const tempdir &dir) {
  std::string p = dir / "null";
  if (mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return "";
  return p;
}

// Reads the FIFO at path to its end on a thread of its own. Should nothing
// open it for writing, the reader is let go when the object goes.
struct fiforeader {
  std::string path, got;
  std::thread t;
  explicit fiforeader(const std::string &p) : path(p), t([this] { got = readfile(path); }) {}
  ~fiforeader() {
    if (!t.joinable()) return;
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    t.join();
  }
  std::string join() {
    t.join();
    return got;
  }
};

mode_t modeof(const std::string &p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

const std::string text = "the whole content\n";

TEST(FileOut, EachKindOfPathGetsTheContentAndKeepsWhatItIs) {
  struct outcase {
    const char *what;
    std::function<std::string(const tempdir &)> make;  // the path to write to
    std::function<void(const tempdir &, const std::string &)> check;
  };
  const outcase cases[] = {
      {"new path", [](const tempdir &d) { return d / "new"; },
       [](const tempdir &, const std::string &p) {
         EXPECT_EQ(readfile(p), text);
         EXPECT_TRUE(S_ISREG(modeof(p)));
       }},
      {"regular file keeps its mode",
       [](const tempdir &d) {
         writefile(d / "old", "an older and longer content\n");
         chmod((d / "old").c_str(), 0640);
         return d / "old";
       },
       [](const tempdir &, const std::string &p) {
         EXPECT_EQ(readfile(p), text);
         EXPECT_EQ(modeof(p) & 07777, 0640u);
       }},
      {"symlink to a file",
       [](const tempdir &d) {
         writefile(d / "target", "old\n");
         symlink("target", (d / "link").c_str());
         return d / "link";
       },
       [](const tempdir &d, const std::string &p) {
         EXPECT_TRUE(S_ISLNK(modeof(p)));
         EXPECT_EQ(readfile(d / "target"), text);
       }},
      {"chain of symlinks to a new file in another folder",
       [](const tempdir &d) {
         mkdir((d / "sub").c_str(), 0755);
         symlink("sub/second", (d / "first").c_str());
         symlink("../made", (d / "sub/second").c_str());
         return d / "first";
       },
       [](const tempdir &d, const std::string &p) {
         EXPECT_TRUE(S_ISLNK(modeof(p)));
         EXPECT_TRUE(S_ISLNK(modeof(d / "sub/second")));
         EXPECT_EQ(readfile(d / "made"), text);
       }},
  };
  for (const outcase &c : cases) {
    SCOPED_TRACE(c.what);
    tempdir d;
    std::string p = c.make(d);
    std::set<std::string> before = names(d.path);
    ASSERT_EQ(fileout_write(p.c_str(), text.data(), text.size(), 0644), 0) << strerror(errno);
    c.check(d, p);
    std::set<std::string> after = names(d.path);
    after.erase("new");
    after.erase("made");
    EXPECT_EQ(after, before) << "a temporary file is left, or a name went";
  }
}

TEST(FileOut, DeviceNodeIsWrittenIntoAndStays) {
  tempdir d;
  std::string node = nullnode(d);
  if (node.empty()) GTEST_SKIP() << "mknod is not permitted here";
  ASSERT_EQ(fileout_write(node.c_str(), text.data(), text.size(), 0644), 0) << strerror(errno);
  struct stat st;
  ASSERT_EQ(lstat(node.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  EXPECT_EQ(names(d.path), std::set<std::string>{"null"});
  // and through a symlink to it
  symlink("null", (d / "link").c_str());
  ASSERT_EQ(fileout_write((d / "link").c_str(), text.data(), text.size(), 0644), 0);
  EXPECT_TRUE(S_ISCHR(modeof(node)));
  EXPECT_TRUE(S_ISLNK(modeof(d / "link")));
}

TEST(FileOut, FifoIsWrittenIntoAndStays) {
  tempdir d;
  std::string fifo = d / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fiforeader r(fifo);
  ASSERT_EQ(fileout_write(fifo.c_str(), text.data(), text.size(), 0644), 0) << strerror(errno);
  EXPECT_EQ(r.join(), text);
  EXPECT_TRUE(S_ISFIFO(modeof(fifo)));
  EXPECT_EQ(names(d.path), std::set<std::string>{"fifo"});
}

TEST(FileOut, WhatCannotTakeAFileIsRefusedUntouched) {
  tempdir d;
  mkdir((d / "folder").c_str(), 0755);
  symlink("loop2", (d / "loop1").c_str());
  symlink("loop1", (d / "loop2").c_str());
  struct {
    const char *name;
    int err;
  } cases[] = {{"folder", EISDIR}, {"loop1", ELOOP}, {"nofolder/file", ENOENT}};
  std::set<std::string> before = names(d.path);
  for (const auto &c : cases) {
    errno = 0;
    EXPECT_EQ(fileout_write((d / c.name).c_str(), text.data(), text.size(), 0644), -1) << c.name;
    EXPECT_EQ(errno, c.err) << c.name;
  }
  EXPECT_EQ(names(d.path), before);
  EXPECT_TRUE(S_ISDIR(modeof(d / "folder")));
}

// The programs' own output files, written through the same paths.
TEST(FileOut, PixcOutputThroughADeviceAFifoAndASymlink) {
  tempdir d;
  writefile(d / "x.lua", "local a = 1\nreturn a\n");
  ASSERT_EQ(runprog({bin("pixc"), d / "x.lua", "-o", d / "plain.out"}).status, 0);
  std::string chunk = readfile(d / "plain.out");
  ASSERT_FALSE(chunk.empty());

  symlink("real.out", (d / "link.out").c_str());
  runresult r = runprog({bin("pixc"), d / "x.lua", "-o", d / "link.out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISLNK(modeof(d / "link.out")));
  EXPECT_EQ(readfile(d / "real.out"), chunk);

  std::string fifo = d / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fiforeader reader(fifo);
  r = runprog({bin("pixc"), d / "x.lua", "-o", fifo});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(reader.join(), chunk);
  EXPECT_TRUE(S_ISFIFO(modeof(fifo)));

  std::string node = nullnode(d);
  if (node.empty()) GTEST_SKIP() << "mknod is not permitted here";
  r = runprog({bin("pixc"), d / "x.lua", "-o", node});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISCHR(modeof(node)));
  std::set<std::string> want = {"x.lua", "plain.out", "link.out", "real.out", "fifo", "null"};
  EXPECT_EQ(names(d.path), want);
}

TEST(FileOut, SnapshotIntoADeviceNodeAndThroughASymlink) {
  tempdir d;
  std::string node = nullnode(d);
  if (node.empty()) GTEST_SKIP() << "mknod is not permitted here";
  symlink("shot.png", (d / "link.png").c_str());
  runresult r = pixdevrun(d / "device.img", {"--until", "300", "--snap", "100:" + node, "--snap",
                                             "100:" + (d / "link.png"), "launcher"});
  EXPECT_EQ(r.status, 124) << r.err;
  EXPECT_TRUE(S_ISCHR(modeof(node)));
  EXPECT_TRUE(S_ISLNK(modeof(d / "link.png")));
  EXPECT_EQ(readfile(d / "shot.png").substr(1, 3), "PNG");
}

// The report: a FIFO's reader gets every line from the first to `exit N`
// as one stream, across the programs that write it; a symlink is written
// through.
TEST(FileOut, ReportIntoAFifoAndThroughASymlink) {
  tempdir d;
  std::string fifo = d / "report";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fiforeader reader(fifo);
  runresult r =
      pixdevrun(d / "a.img", {"--until", "600", "--report", fifo, "launcher"}, "100 down 2\n");
  EXPECT_EQ(r.status, 1) << r.err;  // "lua not found" on a fresh image
  std::string got = reader.join();
  EXPECT_EQ(got.substr(0, 8), "15 text ") << got;
  EXPECT_EQ(got.size() > 7 ? got.substr(got.size() - 7) : got, "exit 1\n") << got;
  EXPECT_TRUE(S_ISFIFO(modeof(fifo)));

  symlink("real.txt", (d / "link.txt").c_str());
  r = pixdevrun(d / "b.img", {"--until", "600", "--report", d / "link.txt", "launcher"},
                "100 down 2\n");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(S_ISLNK(modeof(d / "link.txt")));
  EXPECT_EQ(readfile(d / "real.txt"), got);
}

}  // namespace
