// The authors' documents name exactly what the device has: the editor
// definitions declare every function of g, table and lib that the runtime
// registers and no other, and the reference has a section for each
// function of g.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

namespace {

std::string source(const std::string &file) {
  const char *root = std::getenv("PIX_SRC");
  return std::string(root != nullptr ? root : ".") + "/" + file;
}

// "g.print", "lib.pairs", ... as the device's tables hold them.
std::set<std::string> devicenames() {
  luarun r = runlua(
      "for _, t in lib.ipairs({'g', 'table', 'lib'}) do\n"
      "  local tab = t == 'g' and g or t == 'table' and table or lib\n"
      "  for k in lib.pairs(tab) do g.print(t .. '.' .. k .. '\\n') end\n"
      "end\n");
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> names;
  std::istringstream in(r.printed());
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.insert(line);
  return names;
}

std::set<std::string> matches(const std::string &text, const std::regex &re) {
  std::set<std::string> found;
  for (std::sregex_iterator i(text.begin(), text.end(), re), end; i != end; ++i)
    found.insert((*i)[1]);
  return found;
}

TEST(Docs, EditorDefinitionsDeclareWhatTheDeviceHas) {
  std::set<std::string> device = devicenames();
  EXPECT_EQ(device.size(), 17u + 5u + 11u);
  std::string defs = readfile(source("docs/pix.d.lua"));
  ASSERT_FALSE(defs.empty());
  EXPECT_EQ(matches(defs, std::regex(R"(\nfunction ((?:g|table|lib)\.\w+)\()")), device);
}

// luacheck's std for the examples declares the same names, table by table.
TEST(Docs, LuacheckStdDeclaresWhatTheDeviceHas) {
  std::string rc = readfile(source("examples/.luacheckrc"));
  ASSERT_FALSE(rc.empty());
  std::set<std::string> declared;
  std::regex table(R"((g|table|lib) = \{\s*fields = \{([^}]*)\})");
  for (std::sregex_iterator i(rc.begin(), rc.end(), table), end; i != end; ++i) {
    std::string fields = (*i)[2];
    for (const std::string &f : matches(fields, std::regex(R"re("(\w+)")re")))
      declared.insert((*i).str(1) + "." + f);
  }
  EXPECT_EQ(declared, devicenames());
}

TEST(Docs, ReferenceHasASectionForEachFunctionOfG) {
  std::set<std::string> g;
  for (const std::string &n : devicenames())
    if (n.rfind("g.", 0) == 0) g.insert(n);
  std::string ref = readfile(source("docs/scripting.md"));
  ASSERT_FALSE(ref.empty());
  std::set<std::string> sections = matches(ref, std::regex(R"(\n### (g\.\w+)\()"));
  // g.state has one heading for both of its forms.
  EXPECT_EQ(sections, g);
}

}  // namespace
