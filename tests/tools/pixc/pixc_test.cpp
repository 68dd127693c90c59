// pixc as a program: the exact layout, refusals, listing and embedding.
#include "tests/runtime/lua/host.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <regex>

namespace fs = std::filesystem;

namespace {

// Checks the chunks, messages, files and exit status that pixc yields. The layout and error tests
// go through compilelua, which strips debug information unless it is handed an empty flag list,
// and compare its bytes with hand-written ones or run the chunk and look at the error it raises.
// The others start the program in scratch folders, where status 0 is success, 1 a source that
// failed to compile or an output that failed to be written, and 2 a refused command line.
TEST(Pixc, WritesTheDevicesLayout) {
  // The empty chunk: header, then a main record with no source name,
  // lines 0 and 0, vararg flag 2, two stack slots, RETURN 0 1, no
  // constants, no functions, no debug sections.
  const std::string empty(
      "\x1bLua\x51\x00\x01\x02\x02\x04\x04\x00"
      "\x00\x00"
      "\x00\x00"
      "\x00\x00"
      "\x00\x00\x02\x02"
      "\x01\x00"
      "\x1e\x00\x80\x00"
      "\x00\x00"
      "\x00\x00"
      "\x00\x00"
      "\x00\x00"
      "\x00\x00",
      38);
  // The length 38 is passed to the string above because the bytes hold zeros; built from the bare
  // literal it would end before the first one, after 5 bytes.
  EXPECT_EQ(compilelua(""), empty);
  // Numbers as single-precision floats; a jump of -1 as Bx = 32764.
  std::string k = compilelua("local a, b = 1000, -15");
  // Type byte 3, then the float with its low byte first: 1000 is 0x447a0000 and -15 is 0xc1700000.
  // Finding the two side by side also shows that -15 was folded into a constant of its own, not
  // negated at run time.
  EXPECT_NE(k.find(std::string("\x03\x00\x00\x7a\x44\x03\x00\x00\x70\xc1", 10)), std::string::npos);
  std::string loop = compilelua("while true do end");
  // Opcode 22 is JMP, in the low 6 bits, with Bx from bit 14 up. The chunk's excess is 32765, so
  // the jump of -1 is stored as -1 + 32765 = 32764.
  uint32_t jmp = 22 | uint32_t(32764) << 14;
  // The word is taken from memory as the host holds it, which matches putword's low byte first on
  // a little-endian host.
  EXPECT_NE(loop.find(std::string(reinterpret_cast<const char *>(&jmp), 4)), std::string::npos);
  // Lines of nested functions are kept.
  std::string f = compilelua("\n\nlocal function f()\nend\n");
  // A size of 0 for the absent source name, then the first and last line of f, 3 and 4, as
  // two-byte integers.
  EXPECT_NE(f.find(std::string("\x00\x00\x03\x00\x04\x00", 6)), std::string::npos);
}

// String sizes count the closing zero: "@in.lua" has 7 characters and is stored with size 8, 'a'
// with size 2. The literal "a\x00" has to stay apart from the size before it, because a is a hex
// digit and "\x00a" would be read as a single escape.
TEST(Pixc, KeepsDebugInformationUnlessStripped) {
  // The main record names its source by the file's base name; line info
  // (line 1 twice), local 'a' live at pc 1..1, no upvalue names.
  const std::string debug(
      "\x1bLua\x51\x00\x01\x02\x02\x04\x04\x00"
      "\x08\x00"
      "@in.lua\x00"
      "\x00\x00"
      "\x00\x00"
      "\x00\x00\x02\x02"
      "\x02\x00"
      "\x01\x00\x00\x00"
      "\x1e\x00\x80\x00"
      "\x01\x00"
      "\x03\x00\x00\x80\x3f"
      "\x00\x00"
      "\x02\x00"
      "\x01\x00\x01\x00"
      "\x01\x00"
      "\x02\x00"
      "a\x00"
      "\x01\x00\x01\x00"
      "\x00\x00",
      67);
  // The empty flag list replaces the default -s, so the debug sections are written.
  EXPECT_EQ(compilelua("local a = 1\n", nullptr, {}), debug);
  // Nested functions carry no source name of their own, only their debug
  // sections; -s leaves all of it out.
  std::string nested = compilelua("local function f(x)\nreturn x\nend\n", nullptr, {});
  // Equal first and last positions mean that the name does not occur a second time, in the record
  // of f.
  EXPECT_EQ(nested.find("@in.lua"), nested.rfind("@in.lua"));
  EXPECT_NE(nested.find(std::string("\x02\x00x\x00", 4)), std::string::npos) << "parameter x named";
  EXPECT_EQ(compilelua("local function f(x)\nreturn x\nend\n", nullptr, {"-s"}).find("@in.lua"),
            std::string::npos);
}

// Errors read file and line with debug information, "?:0:" without, as
// the runtime VM reports them.
TEST(Pixc, ErrorsNameFileAndLine) {
  struct {
    // The expected error of the same source compiled with and without debug information. The name
    // of a global survives stripping because it is a string constant the code needs; names of
    // locals and upvalues live only in the debug sections.
    const char *source, *debug, *stripped;
  } cases[] = {
      {"local t\nlocal x = t.y", "in.lua:2: attempt to index local 't' (a nil value)",
       "?:0: attempt to index a nil value"},
      {"\nlocal function f(u)\n  return u + 1\nend\nf({})",
       "in.lua:3: attempt to perform arithmetic on local 'u' (a table value)",
       "?:0: attempt to perform arithmetic on a table value"},
      {"local up\nlocal function f()\n  return up.x\nend\nf()",
       "in.lua:3: attempt to index upvalue 'up' (a nil value)",
       "?:0: attempt to index upvalue '?' (a nil value)"},
      {"\n\nnosuch()", "in.lua:3: attempt to call global 'nosuch' (a nil value)",
       "?:0: attempt to call global 'nosuch' (a nil value)"},
      {"\n\n\nlib.error('boom')", "in.lua:4: boom", "boom"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(run(compilelua(c.source, nullptr, {}), nullptr).value, c.debug) << c.source;
    EXPECT_EQ(run(compilelua(c.source, nullptr, {"-s"}), nullptr).value, c.stripped) << c.source;
  }
}

// Two separate compiles must agree byte for byte, so nothing in a chunk may depend on an address,
// the time or unset memory.
TEST(Pixc, SameSourceSameBytes) {
  const char *src = "local t = {} for i = 1, 3 do t[i] = 'x' .. i end g = {a = 1.5, b = t}";
  EXPECT_EQ(compilelua(src), compilelua(src));
}

TEST(Pixc, SyntaxErrorsAsTheCompilerGivesThem) {
  runresult why;
  // On failure compilelua returns an empty string and leaves the program's status and messages in
  // why.
  EXPECT_EQ(compilelua("x = = 1", &why), "");
  EXPECT_EQ(why.status, 1);
  EXPECT_NE(why.err.find("in.lua:1: unexpected symbol near '='"), std::string::npos) << why.err;
}

TEST(Pixc, RefusesWhatTheLayoutCannotHold) {
  tempdir d;
  // Each source passes one limit, and the order of checks in putfunction decides the message. The
  // table needs 32800 distinct constants, last index 32799, and is refused for that before its
  // code is counted. The second has 33000 additions plus LOADK, TEST, JMP and RETURN, 33004 in
  // all, and is refused before its long jump is looked at. A string's two-byte size includes the
  // closing zero, so 65534 bytes is the most that fits.
  struct {
    std::string source;
    const char *message;
  } cases[] = {
      {[] {
         std::string s = "\nlocal function f() local t = {";
         for (int i = 0; i < 32800; i++) s += std::to_string(i) + ",";
         return s + "} end";
       }(),
       "function at line 2: constant index 32799, past 32765"},
      {[] {
         std::string s = "local x = 0 if x then ";
         for (int i = 0; i < 33000; i++) s += "x = x + 1 ";
         return s + "end";
       }(),
       "main function: 33004 instructions, past 32767"},
      {"local s = '" + std::string(65535, 'a') + "'",
       "main function: a string of 65535 bytes, past 65534"},
  };
  for (auto &c : cases) {
    writefile(d / "big.lua", c.source);
    std::string out = d / "big.out";
    runresult r = runprog({bin("pixc"), "-o", out, d / "big.lua"});
    EXPECT_EQ(r.status, 1);
    // The full text is compared, so the message must be the only output on standard error.
    EXPECT_EQ(r.err, "pixc: " + (d / "big.lua") + ": " + c.message + "\n");
    EXPECT_FALSE(fs::exists(out)) << "no output is written";
  }
}

TEST(Pixc, EmbedsTheChunkAsAnArray) {
  tempdir d;
  writefile(d / "g.lua", "return 1");
  runresult r =
      runprog({bin("pixc"), "-o", d / "g.out", "--embed", "gamechunk", d / "g.cpp", d / "g.lua"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string chunk = readfile(d / "g.out"), cpp = readfile(d / "g.cpp");
  // With a start of 0, rfind tries only the beginning of the text, so this asks for the include as
  // the very first line.
  EXPECT_EQ(cpp.rfind("#include <cstdint>\n", 0), 0u);
  // The extern matters: a const array at namespace scope would otherwise have internal linkage in
  // C++ and be out of reach of other sources.
  EXPECT_NE(cpp.find("extern const uint8_t gamechunk[] = {"), std::string::npos);
  EXPECT_NE(cpp.find("extern const uint32_t gamechunk_size = sizeof gamechunk;"),
            std::string::npos);
  // The array's bytes are the chunk's.
  std::string bytes;
  // Each "0x" starts a four-character byte such as 0x1b, which strtol reads with its prefix in
  // base 16. The whole text is scanned, so a "0x" outside the array would add a byte and break the
  // comparison.
  for (size_t at = cpp.find("0x"); at != std::string::npos; at = cpp.find("0x", at + 1))
    bytes += char(std::strtol(cpp.substr(at, 4).c_str(), nullptr, 16));
  EXPECT_EQ(bytes, chunk);
  // It compiles as C++.
  runresult cc = runprog(
      {"c++", "-std=c++20", "-Wall", "-Wextra", "-Werror", "-c", "-o", d / "g.o", d / "g.cpp"});
  EXPECT_EQ(cc.status, 0) << cc.err;
  // A symbol cannot start with a digit, since it becomes a C++ name; this counts as a usage error,
  // status 2.
  EXPECT_EQ(runprog({bin("pixc"), "--embed", "9bad", d / "x.cpp", d / "g.lua"}).status, 2);
}

TEST(Pixc, ListsEveryFunction) {
  tempdir d;
  writefile(d / "l.lua",
            "local s = 0\nfor i = 1, 3 do s = s + i end\nlocal function f() return 'k' end\n");
  // Runs inside the scratch folder, so that a default pixc.out would land where the check below
  // looks for it.
  runresult r = runprog({bin("pixc"), "-l", d / "l.lua"}, {}, d.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string &l = r.out;
  EXPECT_NE(l.find("main <" + (d / "l.lua") + ":0,0> (9 instructions, 36 bytes)"),
            std::string::npos)
      << l;
  // Jump targets are counted from the next instruction, with the first numbered 1: FORPREP is
  // instruction 5 and goes to 5 + 1 + 1 = 7, FORLOOP is 7 and goes back to 7 + 1 - 2 = 6, the
  // addition.
  EXPECT_NE(l.find("FORPREP  \t1 1\t; to 7"), std::string::npos) << l;
  EXPECT_NE(l.find("FORLOOP  \t1 -2\t; to 6"), std::string::npos) << l;
  EXPECT_NE(l.find("function <" + (d / "l.lua") + ":3,3> (3 instructions, 12 bytes)"),
            std::string::npos);
  // Constants are listed as negative numbers, so index 0 appears as -1 and cannot be taken for a
  // register.
  EXPECT_NE(l.find("LOADK    \t0 -1\t; \"k\""), std::string::npos) << l;
  EXPECT_FALSE(fs::exists(d / "pixc.out")) << "-l alone writes nothing";
  EXPECT_EQ(runprog({bin("pixc"), "--help"}).status, 0);
  EXPECT_EQ(runprog({bin("pixc")}).status, 2);
}

// The command line as GNU programs read it, and "-" as standard input and
// output: each case in a scratch folder of its own with in.lua (a script
// with one warning) and -x.lua, a file whose name looks like an option.
TEST(Pixc, CommandLine) {
  const std::string source = "local a = 1\nprint(a)\n";
  // Serves as the expected output for standard input and for in.lua alike: stripped, a chunk
  // carries no source name, so both give the same bytes.
  const std::string stripped = compilelua(source);
  ASSERT_FALSE(stripped.empty());
  struct clicase {
    const char *name;
    std::vector<std::string> args;
    std::string input;  // standard input
    int status;
    // Searched for, not compared: an empty string is found in whatever was written and so demands
    // nothing.
    const char *err;                  // part of standard error
    std::string out;                  // standard output, exactly (when not "?")
    std::vector<const char *> files;  // what the folder holds besides the inputs
  };
  const std::string usage = "usage: pixc ";
  const clicase cases[] = {
      {"StdinToStdout", {"-s", "-o", "-", "-"}, source, 0, "", stripped, {}},
      {"StdinNamedStdin",
       {"-o", "out", "-"},
       source,
       0,
       "stdin:2: warning: global 'print'",
       "",
       {"out"}},
      {"StdinSyntaxError",
       {"-o", "out", "-"},
       "x = = 1",
       1,
       "pixc: stdin:1: unexpected symbol near '='",
       "",
       {}},
      {"StdinFirstLineSkipped",
       {"-s", "-o", "-", "-"},
       "#!/bin/pix\n" + source,
       0,
       "stdin:3: warning",
       compilelua("\n" + source),
       {}},
      {"FileToStdout", {"-s", "-o", "-", "in.lua"}, "", 0, "in.lua:2: warning", stripped, {}},
      {"OutputAttached", {"-oout", "in.lua"}, "", 0, "", "", {"out"}},
      {"FlagsInOneWord", {"-sl", "in.lua"}, "", 0, "", "?", {}},
      {"DashDashEndsOptions",
       {"-o", "out", "--", "-x.lua"},
       "",
       0,
       "-x.lua:2: warning",
       "",
       {"out"}},
      {"EmbedWithEquals", {"--embed=S", "e.cpp", "in.lua"}, "", 0, "", "", {"e.cpp"}},
      {"EmbedTwoWords", {"in.lua", "--embed", "S", "e.cpp"}, "", 0, "", "", {"e.cpp"}},
      {"EmbedNeverToStdout",
       {"--embed", "S", "-", "in.lua"},
       "",
       2,
       "pixc: --embed writes a file, not standard output: -",
       "",
       {}},
      {"ListAndChunkBothOnStdout",
       {"-l", "-o", "-", "in.lua"},
       "",
       2,
       "pixc: -l and -o - would both write to standard output",
       "",
       {}},
      {"NoAbbreviation",
       {"--emb", "S", "e.cpp", "in.lua"},
       "",
       2,
       "pixc: unknown option --emb\n",
       "",
       {}},
      {"NoValueForAFlag",
       {"--help=x"},
       "",
       2,
       "pixc: an option that takes no value: --help=x\n",
       "",
       {}},
      {"WerrorIsOneWord", {"-W", "error", "in.lua"}, "", 2, "pixc: unknown option -W\n", "", {}},
      {"UnknownLetterNamesItsWord", {"-lq", "in.lua"}, "", 2, "pixc: unknown option -lq\n", "", {}},
      {"OutputValueMissing", {"in.lua", "-o"}, "", 2, "pixc: -o needs a file name\n", "", {}},
      {"EmbedValuesMissing",
       {"in.lua", "--embed=S"},
       "",
       2,
       "pixc: --embed needs a symbol and a file name\n",
       "",
       {}},
      {"TwoInputs", {"-", "in.lua"}, "", 2, "pixc: more than one input: in.lua\n", "", {}},
      {"WerrorOnStdin",
       {"-Werror", "-o", "-", "-"},
       source,
       1,
       "1 warning, treated as errors",
       "",
       {}},
  };
  for (const clicase &c : cases) {
    SCOPED_TRACE(c.name);
    tempdir d;
    ASSERT_TRUE(writefile(d / "in.lua", source));
    ASSERT_TRUE(writefile(d / "-x.lua", source));
    std::vector<std::string> argv = {bin("pixc")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The scratch folder is the working directory, so the bare names in args refer to files inside
    // it.
    runresult r = runinput(c.input, argv, {}, d.path);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // Only a refused command line repeats the usage; a failed compile, status 1, is not held to
    // it.
    if (c.status == 2) {
      EXPECT_NE(r.err.find(usage), std::string::npos) << r.err;
    }
    if (c.out != "?") {
      EXPECT_EQ(r.out, c.out);
    }
    std::vector<std::string> files;
    for (const auto &e : fs::directory_iterator(d.path)) files.push_back(e.path().filename());
    // Directory order is unspecified, so both lists are sorted before they are compared. Comparing
    // whole lists catches a stray output as well as a missing one.
    std::sort(files.begin(), files.end());
    std::vector<std::string> want = {"-x.lua", "in.lua"};
    want.insert(want.end(), c.files.begin(), c.files.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(files, want) << "\"-\" is never written as a file";
  }
}

TEST(Pixc, Version) {
  runresult r = runprog({bin("pixc"), "--version"});
  EXPECT_EQ(r.status, 0) << r.err;
  // regex_match has to cover the entire output, so text before or after the version fails.
  EXPECT_TRUE(std::regex_match(r.out, std::regex(versionpattern("pixc")))) << r.out;
}

// A chunk that cannot go to standard output is said, status 1.
TEST(Pixc, StdoutThatCannotBeWritten) {
  tempdir d;
  ASSERT_TRUE(writefile(d / "in.lua", "local a = 1\n"));
  // Writes to /dev/full fail with ENOSPC, which gives a full disk on demand.
  ASSERT_EQ(symlink("/dev/full", (d / "full").c_str()), 0);
  // The shell is there only for the redirection. The argument after the script becomes $0, and
  // exec puts pixc in the shell's place, so the status and message checked below are pixc's own.
  runresult r = runprog({"sh", "-c", "exec \"$0\" -o - in.lua >full", bin("pixc")}, {}, d.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pixc: cannot write standard output: No space left on device\n");
}

}  // namespace
