// Chunks that pixc writes are never refused: a large body of real Lua 5.1
// code (the game, the repository's Lua files, Lua's own test programs and
// the Lua code of Debian's Lua packages) is compiled by the real pixc and
// every chunk it writes is loaded through the runtime's reader and its
// code checks.
#include "fuzz/chunkrun.h"
#include "tests/harden/lab.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The .lua files under root; build trees and hidden folders are left out.
void luafiles(const fs::path &root, std::vector<std::string> &all) {
  std::error_code ec;
  for (const fs::directory_entry &e : fs::directory_iterator(root, ec)) {
    std::string name = e.path().filename().string();
    if (e.is_directory(ec)) {
      if (name.rfind("build", 0) != 0 && name[0] != '.') luafiles(e.path(), all);
    } else if (e.path().extension() == ".lua") {
      all.push_back(e.path().string());
    }
  }
}

std::vector<std::string> luafiles(const std::string &root) {
  std::vector<std::string> all;
  luafiles(fs::path(root), all);
  return all;
}

struct tally {
  int compiled = 0, refusedbypixc = 0;
};

// Compiles each file; every chunk written must load.
tally loadall(const std::vector<std::string> &files, const std::string &dir) {
  tally t;
  for (const std::string &f : files) {
    std::string out = dir + "/out.chunk";
    fs::remove(out);
    runresult c = runprog({bin("pixc"), "-o", out, f});
    if (c.status != 0) {
      t.refusedbypixc++;  // source pixc cannot take (syntax of later Lua versions, limits)
      continue;
    }
    std::string chunk = readfile(out);
    chunkoutcome o =
        chunkload(reinterpret_cast<const uint8_t *>(chunk.data()), chunk.size(), 64u << 20);
    EXPECT_EQ(o.load, 0) << f << ": " << o.message;
    t.compiled++;
  }
  return t;
}

class Corpus : public ::testing::Test {
 protected:
  tempdir dir;
};

TEST_F(Corpus, RepositoryAndLuaTestPrograms) {
  std::vector<std::string> files = luafiles(src(""));
  std::vector<std::string> samples = luafiles(LUA_SAMPLES);
  ASSERT_GE(samples.size(), 15u) << "Lua's test programs missing under " << LUA_SAMPLES;
  files.insert(files.end(), samples.begin(), samples.end());
  bool game = false;
  for (const std::string &f : files) game = game || f.find("game/balloon.lua") != std::string::npos;
  ASSERT_TRUE(game);
  tally t = loadall(files, dir.path);
  EXPECT_GE(t.compiled, 20);
}

TEST_F(Corpus, DebianLuaPackages) {
  std::vector<std::string> files = luafiles("/usr/share/lua/5.1");
  ASSERT_GE(files.size(), 60u) << "install the Lua packages listed in scripts/packages.txt";
  tally t = loadall(files, dir.path);
  EXPECT_GE(t.compiled, 60) << t.refusedbypixc << " sources refused by pixc";
}

}  // namespace
