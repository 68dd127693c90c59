// Debian's luacheck with examples/.luacheckrc: every example is clean, and
// a script using what the device lacks is flagged at each such line.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The config is named by its path in the source tree, so one set of rules applies whatever cwd is.
// The file names follow the options and are read relative to cwd, so reports name them just as
// passed.
runresult luacheck(const std::vector<std::string> &files, const std::string &cwd) {
  std::vector<std::string> argv = {"luacheck",   "--config",    srcfile("examples/.luacheckrc"),
                                   "--no-color", "--formatter", "plain"};
  argv.insert(argv.end(), files.begin(), files.end());
  return runprog(argv, {}, cwd);
}

TEST(Luacheck, FindsTheExamplesClean) {
  // Naming the directory makes luacheck search it for Lua files, so a new example is covered
  // without a change here.
  runresult r = luacheck({"."}, srcfile("examples"));
  ASSERT_NE(r.status, 127) << "luacheck is missing (Debian's lua-check; ./pix setup installs it)";
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The plain formatter prints only warnings, so clean files leave the output empty.
  EXPECT_EQ(r.out, "");
}

TEST(Luacheck, FlagsWhatTheDeviceLacks) {
  tempdir dir;
  writefile(dir / "bad.lua",
            "local unused = 1\n"
            "print(\"hi\")\n"
            "g.nosuch(1)\n"
            "local s = string.format(\"%d\", 3)\n"
            "g.wait(s)\n"
            "g.print(lib.tostring(table.getn({})))\n");
  runresult r = luacheck({"bad.lua"}, dir.path);
  ASSERT_NE(r.status, 127) << "luacheck is missing (Debian's lua-check; ./pix setup installs it)";
  // Luacheck exits with 1 for warnings alone; a syntax error in bad.lua would give 2.
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  for (const char *want : {"bad.lua:1:7: unused variable 'unused'",
                           "bad.lua:2:1: accessing undefined variable 'print'",
                           "bad.lua:3:1: accessing undefined field 'nosuch' of global 'g'",
                           "bad.lua:4:11: accessing undefined variable 'string'"})
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  EXPECT_EQ(r.out.find("bad.lua:5:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("bad.lua:6:"), std::string::npos) << r.out;
}

}  // namespace
