// The floors of the tree hold: each folder includes only the folders below
// it, device programs see only the platform's dos.h and wide.h, the Lua
// engine's configuration stands on Lua alone, and the device library on
// the engine. A file's includes are its `#include "..."` lines; a name
// without a folder is one of Lua's own headers (or a sibling of it).
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char *LUA = "(Lua)";  // a header of Lua's own: no folder in its name
constexpr const char *DOS = "platform/dos.h";
constexpr const char *WIDE = "platform/wide.h";

struct rule {
  const char *folder;             // with its trailing slash
  std::vector<const char *> may;  // prefixes its files may include, its own besides
};

// From the bottom up. A folder is ruled by the longest folder that starts
// its path (runtime/lua/ before runtime/).
const std::vector<rule> rules = {
    {"hostio/", {}},
    {"device/", {"hostio/"}},
    {"platform/", {"device/", "hostio/"}},
    {"cli/", {}},
    {"game/", {}},
    {"keymatrix/", {DOS, WIDE}},
    {"launcher/", {"keymatrix/", "game/", DOS, WIDE}},
    {"runtime/lua/", {LUA}},
    {"devlib/", {"runtime/lua/", "keymatrix/", DOS, WIDE, LUA}},
    {"runtime/", {"devlib/", "launcher/", "keymatrix/", DOS, WIDE, LUA}},
    {"tools/pixc/", {"runtime/lua/", "devlib/", "device/", "hostio/", "cli/", LUA}},
    {"front/", {"device/", "hostio/"}},
    {"pixdev/",
     {"front/", "device/", "hostio/", "platform/", "launcher/", "runtime/lua/", "tools/pixc/",
      "cli/"}},
    {"web/zlib/", {}},
    {"web/", {"pixdev/", "launcher/", "platform/", "device/", "hostio/", "cli/"}},
};

// Folders of tests, benchmarks and tools of the build itself: free to
// include what they exercise.
const std::vector<std::string> unruled = {"tests/",   "bench/", "fuzz/",     "cmake/",
                                          "scripts/", "docs/",  "examples/", "build"};

const rule *ruleof(const std::string &file) {
  const rule *best = nullptr;
  for (const rule &r : rules)
    if (file.rfind(r.folder, 0) == 0 && (!best || strlen(r.folder) > strlen(best->folder)))
      best = &r;
  return best;
}

bool mayinclude(const rule &r, const std::string &name) {
  if (name.rfind(r.folder, 0) == 0) return true;
  for (const char *p : r.may) {
    if (p == LUA ? name.find('/') == std::string::npos : name.rfind(p, 0) == 0) return true;
  }
  return false;
}

// The name in a line `#include "NAME"` (spaces allowed around # and
// include), else "".
std::string included(const std::string &line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return "";
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return "";
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || line[i] != '"') return "";
  size_t e = line.find('"', i + 1);
  return e == std::string::npos ? "" : line.substr(i + 1, e - i - 1);
}

bool issource(const fs::path &p) {
  std::string e = p.extension().string();
  return e == ".cpp" || e == ".h" || e == ".c";
}

// Every include that breaks a rule, as "FILE:LINE includes NAME", and every
// source file in a folder without a rule.
std::vector<std::string> crossings(const std::string &root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string file = fs::relative(it->path(), root).string();
    bool skip = file.rfind(".", 0) == 0;
    for (const std::string &u : unruled) skip = skip || file.rfind(u, 0) == 0;
    if (skip) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || !issource(it->path())) continue;
    const rule *r = ruleof(file);
    if (!r) {
      out.push_back(file + ": its folder has no include rule");
      continue;
    }
    std::ifstream in(it->path());
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
      std::string name = included(line);
      if (!name.empty() && !mayinclude(*r, name))
        out.push_back(file + ":" + std::to_string(n) + " includes " + name);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &x : v) s += "  " + x + "\n";
  return s;
}

TEST(Layout, EveryIncludeKeepsTheFloors) {
  const char *src = std::getenv("PIX_SRC");
  ASSERT_NE(src, nullptr);
  std::vector<std::string> bad = crossings(src);
  EXPECT_TRUE(bad.empty()) << "includes across the floors:\n" << joined(bad);
}

// The check names what crosses: a small tree with one crossing of each kind.
TEST(Layout, ACrossingIsNamed) {
  tempdir d;
  const struct {
    const char *file, *text;
    bool crosses;
  } cases[] = {
      {"runtime/lua/conf.h", "#include \"lobject.h\"\n#include \"runtime/lua/pixnum.h\"\n", false},
      {"runtime/lua/bad.h", "#include \"devlib/glib.h\"\n", true},
      {"runtime/lua/bad2.cpp", "  #  include \"runtime/heap.h\"\n", true},
      {"devlib/ok.cpp", "#include \"devlib/host.h\"\n#include \"platform/dos.h\"\n", false},
      {"devlib/bad.cpp", "#include \"runtime/host.h\"\n", true},
      {"devlib/bad2.cpp", "#include \"platform/plat.h\"\n", true},
      {"runtime/bad.cpp", "#include <cstdio>\n#include \"platform/plat.h\"\n", true},
      {"launcher/bad.cpp", "#include \"device/image.h\"\n", true},
      {"hostio/bad.cpp", "#include \"device/panel.h\"\n", true},
      {"device/bad.cpp", "#include \"pixdev/run.h\"\n", true},
      {"newroom/x.cpp", "\n", true},
      {"tests/x/any.cpp", "#include \"pixdev/run.h\"\n", false},
  };
  std::vector<std::string> want;
  for (const auto &c : cases) {
    fs::create_directories(fs::path(d / c.file).parent_path());
    ASSERT_TRUE(writefile(d / c.file, c.text));
    if (c.crosses) want.push_back(c.file);
  }
  std::vector<std::string> got = crossings(d.path);
  std::vector<std::string> files;
  for (const std::string &g : got) files.push_back(g.substr(0, g.find_first_of(":")));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(files, want) << joined(got);
  EXPECT_NE(std::find(got.begin(), got.end(), "devlib/bad.cpp:1 includes runtime/host.h"),
            got.end())
      << joined(got);
}

}  // namespace
