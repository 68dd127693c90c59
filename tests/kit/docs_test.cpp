// The authors' documents name exactly what the device has: the editor
// definitions declare every function of g, table and lib that the runtime
// registers and no other, and the reference has a section for each
// function of g; and a few behaviours the reference tells of hold.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>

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

// What the reference says of a few behaviours, as a script sees them.
struct claim {
  const char *name;
  const char *script;
  const char *printed;
};

void PrintTo(const claim &c, std::ostream *os) { *os << c.name; }

class DocsClaim : public ::testing::TestWithParam<claim> {};

TEST_P(DocsClaim, HoldsOnTheDevice) {
  luarun r = runlua(GetParam().script, "", {"--no-wait"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.printed(), GetParam().printed);
}

const claim claims[] = {
    {"misc_takes_a_numeric_string", "g.print(g.misc('2') .. ' ' .. g.misc('0x2'))", "100 100"},
    {"pcall_names_the_function_question_mark", "local ok, e = lib.pcall(g.misc, 'x') g.print(e)",
     "bad argument #1 to '?' (number expected, got string)"},
    {"random_of_a_large_m_strides",
     "local last, near = g.random(200), 0\n"
     "for _ = 1, 12 do local v = g.random(200)\n"
     "  if v - last <= 1 and last - v <= 1 then near = near + 1 end last = v end\n"
     "g.print(near)",
     "0"},
};

std::string claimname(const ::testing::TestParamInfo<claim> &i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Kit, DocsClaim, ::testing::ValuesIn(claims), claimname);

// The console a script starts on is the last run's, kept in the image; ten
// newlines first scroll it away, so the screen is then as on a fresh image.
TEST(DocsConsole, KeptFromTheLastRunUnlessScrolledAway) {
  tempdir d;
  writefile(d / "first.lua", "g.print('THE LAST RUN\\n')\n");
  writefile(d / "plain.lua", "g.print('NEW') g.wait(5)\n");
  writefile(d / "clean.lua", "for _ = 1, 10 do g.print('\\n') end\ng.print('NEW') g.wait(5)\n");
  auto page0 = [&](const std::string &script, bool afterfirst) {
    std::string img = d / "device.img";
    unlink(img.c_str());
    if (afterfirst) {
      EXPECT_EQ(pixdevrun(img, {"--no-wait", d / "first.lua"}).status, 0);
    }
    EXPECT_EQ(pixdevrun(img, {"--no-wait", d / script}).status, 0);
    devimage m = readimage(img);
    return std::string(reinterpret_cast<const char *>(m.page(0)), 1024);
  };
  EXPECT_NE(page0("plain.lua", true), page0("plain.lua", false)) << "the last run's text stays";
  EXPECT_EQ(page0("clean.lua", true), page0("clean.lua", false)) << "scrolled away";
}

}  // namespace
