// pixc as a program: the exact layout, refusals, listing and embedding.
#include "tests/engine/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

struct tmpdir {
  std::string path;
  tmpdir() {
    char d[] = "/tmp/pixctXXXXXX";
    // mkdtemp fills in the X's in place, so the template must be a writable array and not a string
    // literal.
    path = mkdtemp(d);
  }
  ~tmpdir() { std::system(("rm -rf " + path).c_str()); }
  std::string operator/(const char *f) const { return path + "/" + f; }
};

// Read in binary, so a chunk's zero bytes survive; a file that cannot be opened gives "".
std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The command's exit status, or -1 when a signal ended the shell, so a crash cannot pass for an
// expected 1 or 2.
int sh(const std::string &cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// PIX_BIN must be set, since a std::string cannot be built from a null pointer.
std::string bin() { return std::string(std::getenv("PIX_BIN")) + "/pixc"; }

TEST(Pixc, WritesTheDevicesLayout) {
  // The empty chunk: header, then a main record with no source name,
  // lines 0 and 0, vararg flag 2, two stack slots, RETURN 0 1, no
  // constants, no functions, no debug sections.
  const std::string empty("\x1bLua\x51\x00\x01\x02\x02\x04\x04\x00"
                          "\x00\x00" "\x00\x00" "\x00\x00" "\x00\x00\x02\x02"
                          "\x01\x00" "\x1e\x00\x80\x00"
                          "\x00\x00" "\x00\x00" "\x00\x00" "\x00\x00" "\x00\x00", 38);
  // The length is given because the literal holds zero bytes: 12 of header, 10 up to the stack
  // size, 6 of code with its count, and five empty 2-byte fields make 38.
  EXPECT_EQ(pixc(""), empty);
  // Numbers as single-precision floats; a jump of -1 as Bx = 32764.
  std::string k = pixc("local a, b = 1000, -15");
  // Each constant is a type byte 3 and four bytes, low byte first: 1000 is 0x447a0000, -15 is
  // 0xc1700000.
  EXPECT_NE(k.find(std::string("\x03\x00\x00\x7a\x44\x03\x00\x00\x70\xc1", 10)), std::string::npos);
  std::string loop = pixc("while true do end");
  // The empty loop jumps to itself, -1 from the next instruction. Bx holds the jump plus 32765,
  // above the 14 bits that start with opcode 22.
  uint32_t jmp = 22 | uint32_t(32764) << 14;
  EXPECT_NE(loop.find(std::string(reinterpret_cast<const char *>(&jmp), 4)), std::string::npos);
  // Lines of nested functions are kept.
  std::string f = pixc("\n\nlocal function f()\nend\n");
  EXPECT_NE(f.find(std::string("\x00\x00\x03\x00\x04\x00", 6)), std::string::npos);
}

TEST(Pixc, SameSourceSameBytes) {
  const char *src = "local t = {} for i = 1, 3 do t[i] = 'x' .. i end g = {a = 1.5, b = t}";
  EXPECT_EQ(pixc(src), pixc(src));
}

TEST(Pixc, SyntaxErrorsAsTheCompilerGivesThem) {
  int status;
  std::string err;
  EXPECT_EQ(pixc("x = = 1", &status, &err), "");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("in.lua:1: unexpected symbol near '='"), std::string::npos) << err;
}

TEST(Pixc, RefusesWhatTheLayoutCannotHold) {
  tmpdir d;
  // Each source passes one limit only. Distinct numbers each need a constant, 0 to 32799.
  // Repeating x = x + 1 reuses one constant but adds an instruction each time: 33000, plus load,
  // test, jump and return, is 33004. A string's stored length counts its final zero byte, so 65535
  // bytes would need 65536, too much for two bytes.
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
      {"local s = '" + std::string(65535, 'a') + "'", "main function: a string of 65535 bytes, past 65534"},
  };
  for (auto &c : cases) {
    // The temporary stream closes at the end of the statement, so the source is fully on disk
    // before pixc reads it.
    std::ofstream(d / "big.lua") << c.source;
    std::string out = d / "big.out";
    EXPECT_EQ(sh(bin() + " -o " + out + " " + (d / "big.lua") + " 2>" + (d / "err")), 1);
    EXPECT_EQ(slurp(d / "err"), "pixc: " + (d / "big.lua") + ": " + c.message + "\n");
    EXPECT_NE(sh("test -e " + out), 0) << "no output is written";
  }
}

TEST(Pixc, EmbedsTheChunkAsAnArray) {
  tmpdir d;
  std::ofstream(d / "g.lua") << "return 1";
  // One run writes both forms, so the array can be compared with the chunk itself.
  ASSERT_EQ(sh(bin() + " -o " + (d / "g.out") + " --embed gamechunk " + (d / "g.cpp") + " " + (d / "g.lua")), 0);
  std::string chunk = slurp(d / "g.out"), cpp = slurp(d / "g.cpp");
  EXPECT_EQ(cpp.rfind("#include <cstdint>\n", 0), 0u);
  EXPECT_NE(cpp.find("extern const uint8_t gamechunk[] = {"), std::string::npos);
  EXPECT_NE(cpp.find("extern const uint32_t gamechunk_size = sizeof gamechunk;"), std::string::npos);
  // The array's bytes are the chunk's.
  std::string bytes;
  // Takes four characters, such as 0x1b, at each "0x"; this relies on the generated text using
  // "0x" for array bytes alone.
  for (size_t at = cpp.find("0x"); at != std::string::npos; at = cpp.find("0x", at + 1))
    bytes += char(std::strtol(cpp.substr(at, 4).c_str(), nullptr, 16));
  EXPECT_EQ(bytes, chunk);
  // It compiles as C++.
  EXPECT_EQ(sh("c++ -std=c++20 -Wall -Wextra -Werror -c -o " + (d / "g.o") + " " + (d / "g.cpp")), 0);
  // An array name cannot start with a digit; that is a usage error, 2, where a refused source
  // gives 1.
  EXPECT_EQ(sh(bin() + " --embed 9bad " + (d / "x.cpp") + " " + (d / "g.lua") + " 2>/dev/null"), 2);
}

TEST(Pixc, ListsEveryFunction) {
  tmpdir d;
  std::ofstream(d / "l.lua") << "local s = 0\nfor i = 1, 3 do s = s + i end\nlocal function f() return 'k' end\n";
  ASSERT_EQ(sh(bin() + " -l " + (d / "l.lua") + " >" + (d / "list")), 0);
  std::string l = slurp(d / "list");
  // Three loads set up the loop; with the load of s, FORPREP, the add, FORLOOP, the closure and
  // the return that is 9 instructions of 4 bytes.
  EXPECT_NE(l.find("main <" + (d / "l.lua") + ":0,0> (9 instructions, 36 bytes)"), std::string::npos) << l;
  // Targets count from the next instruction: FORPREP is the 5th, so 6 + 1 = 7; FORLOOP is the 7th,
  // so 8 - 2 = 6.
  EXPECT_NE(l.find("FORPREP  \t1 1\t; to 7"), std::string::npos) << l;
  EXPECT_NE(l.find("FORLOOP  \t1 -2\t; to 6"), std::string::npos) << l;
  EXPECT_NE(l.find("function <" + (d / "l.lua") + ":3,3> (3 instructions, 12 bytes)"), std::string::npos);
  // A negative operand names a constant, -1 being the first.
  EXPECT_NE(l.find("LOADK    \t0 -1\t; \"k\""), std::string::npos) << l;
  EXPECT_EQ(sh("cd " + d.path + " && test ! -e pixc.out"), 0) << "-l alone writes nothing";
  EXPECT_EQ(sh(bin() + " --help >/dev/null"), 0);
  EXPECT_EQ(sh(bin() + " 2>/dev/null"), 2);
}

}  // namespace
