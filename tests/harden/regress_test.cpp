// The fuzzers' regression inputs (fuzz/regress/*.hex), replayed through
// the same bounded load and run the fuzzers use. Each file holds comment
// lines, an "# expect: MESSAGE" line (the load or run error the input must
// end with; "# expect: ok" for a clean run) and the input in hexadecimal.
// Under the sanitizer build a return of the fault stops the test.
#include "fuzz/chunkrun.h"
#include "tests/harden/lab.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct regress {
  std::string expect, bytes;
  bool ok;
};

regress parse(const std::string &text) {
  regress r{"", "", true};
  std::istringstream in(text);
  std::string line;
  std::string digits;
  while (std::getline(in, line)) {
    if (line.rfind("# expect: ", 0) == 0) r.expect = line.substr(10);
    if (line.empty() || line[0] == '#') continue;
    for (char c : line)
      if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  if (digits.size() % 2 != 0) r.ok = false;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    r.bytes += char(std::stoi(digits.substr(i, 2), nullptr, 16));
  return r;
}

TEST(Regress, EveryKeptInputEndsAsRecorded) {
  int n = 0;
  for (const fs::directory_entry &e : fs::directory_iterator(src("fuzz/regress"))) {
    if (e.path().extension() != ".hex") continue;
    n++;
    regress r = parse(readfile(e.path().string()));
    std::string name = e.path().filename().string();
    ASSERT_TRUE(r.ok) << name << ": odd number of hex digits";
    ASSERT_FALSE(r.expect.empty()) << name << ": no expect line";
    chunkoutcome o = chunkrun(reinterpret_cast<const uint8_t *>(r.bytes.data()), r.bytes.size());
    EXPECT_EQ(o.message.empty() ? "ok" : o.message, r.expect) << name;
  }
  EXPECT_GE(n, 1);
}

}  // namespace
