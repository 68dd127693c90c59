// `cmake --install` into a scratch prefix, moved elsewhere afterwards so
// that nothing in it may lean on its first place or on the build tree: the
// installed pixdev plays the launcher and runs a script headless, with its
// device programs from libexec/pix, and the prefix holds the man pages,
// the completion, the docs and the examples with their lint files.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#ifndef PIX_CMAKE
#define PIX_CMAKE "cmake"
#endif
#ifndef PIX_BUILD_DIR
#define PIX_BUILD_DIR "."
#endif

namespace fs = std::filesystem;

namespace {

class Install : public testing::Test {
 protected:
  tempdir dir;
  std::string prefix;  // where the install lives once moved

  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    runresult r = runprog({PIX_CMAKE, "--install", PIX_BUILD_DIR, "--prefix", dir / "first"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    prefix = dir / "moved";
    fs::rename(dir / "first", prefix);
  }

  // The installed pixdev, headless on a fresh image of its own, from a
  // working directory outside the build tree with a PATH without it.
  runresult pixdev(const std::vector<std::string> &args, const std::string &keys = "") {
    std::vector<std::string> argv = {prefix + "/bin/pixdev", "run", "--headless", "--image",
                                     dir / "device.img"};
    if (!keys.empty()) {
      writefile(dir / "run.keys", keys);
      argv.insert(argv.end(), {"--keys", dir / "run.keys"});
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return runprog(argv, {"PATH=/usr/bin:/bin", "PIXDEV_DRIVE_A=", "PIXDEV_IMAGE="}, dir.path);
  }

  void playsthelauncher();
  void runsascript();
  void examplesfinddefinitions();
};

// One test, since each install also writes the build tree's
// install_manifest.txt: runs in parallel would write it at once.
TEST_F(Install, IntoAPrefixThatIsThenMoved) {
  SCOPED_TRACE("each file where it belongs");
  for (const char *f :
       {"bin/pixdev", "bin/pixc", "libexec/pix/launcher", "libexec/pix/PIXVM",
        "libexec/pix/balloon.chunk", "share/man/man1/pixdev.1", "share/man/man1/pixc.1",
        "share/bash-completion/completions/pixdev", "share/bash-completion/completions/pixc",
        "share/doc/pix/README.md", "share/doc/pix/docs/pixdev.md", "share/doc/pix/docs/pix.d.lua",
        "share/doc/pix/examples/hello.lua", "share/doc/pix/examples/.luacheckrc",
        "share/doc/pix/examples/.luarc.json"})
    EXPECT_TRUE(fs::is_regular_file(prefix + "/" + f)) << f;
  // The device programs are not on PATH's side of the prefix.
  EXPECT_FALSE(fs::exists(prefix + "/bin/launcher"));
  EXPECT_FALSE(fs::exists(prefix + "/bin/PIXVM"));
  struct stat st;
  ASSERT_EQ(stat((prefix + "/libexec/pix/PIXVM").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  playsthelauncher();
  runsascript();
  examplesfinddefinitions();
}

void Install::playsthelauncher() {
  SCOPED_TRACE("its pixdev plays the launcher with the installed game");
  // Key 1 installs the game from the launcher; the title menu follows.
  runresult r = pixdev({"--until", "12000", "launcher"}, "1000 down 1\n1300 up 1\n");
  EXPECT_EQ(r.status, 124) << r.err;
  EXPECT_NE(r.out.find("1->charger dans la memoire"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("execution:le segment"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.err.find("not built"), std::string::npos) << r.err;
  runresult d = runprog({prefix + "/bin/pixdev", "dir", "--image", dir / "device.img"});
  EXPECT_NE(d.out.find(" LUA "), std::string::npos) << d.out << d.err;
}

void Install::runsascript() {
  SCOPED_TRACE("its pixdev runs a script, its pixc compiles one");
  writefile(dir / "hi.lua", "g.print(\"hi from the prefix\\n\")\n");
  runresult r = pixdev({"--no-wait", "hi.lua"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("hi from the prefix"), std::string::npos) << r.out << r.err;
  runresult c = runprog({prefix + "/bin/pixc", "-o", dir / "hi.chunk", dir / "hi.lua"});
  EXPECT_EQ(c.status, 0) << c.err;
  runresult rc = pixdev({"--no-wait", "hi.chunk"});
  EXPECT_NE(rc.out.find("hi from the prefix"), std::string::npos) << rc.out << rc.err;
}

// The examples' editor file names the definitions by a path relative to
// the examples, which holds in the repository and in the install alike.
void Install::examplesfinddefinitions() {
  SCOPED_TRACE("the examples find the editor definitions");
  for (const std::string &root : {srcfile(""), prefix + "/share/doc/pix/"}) {
    std::string luarc = readfile(root + "examples/.luarc.json");
    EXPECT_NE(luarc.find("\"../docs/pix.d.lua\""), std::string::npos) << root;
    EXPECT_TRUE(fs::is_regular_file(root + "examples/../docs/pix.d.lua")) << root;
  }
}

}  // namespace
