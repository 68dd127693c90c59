// Every verb and option that pixdev --help and pixc --help name (and a
// verb's own --help, where it has one) is in the command's man page (written from docs/COMMAND.md) and in its bash
// completion (dist/completion/COMMAND), so that a new one is documented.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#ifndef PIX_BUILD_DIR
#define PIX_BUILD_DIR "."
#endif

namespace {

// The verbs of COMMAND's usage lines ("usage: pixdev run ...", "pixdev dir
// ...") and the options its help names: --long ones, one-letter ones, and
// the one-word -Werror kind; a value joined to a short option (-oOUT) and
// a file named like an option (--odd.lua) are not options.
std::set<std::string> helpwords(const std::string &command, const std::string &help) {
  std::set<std::string> words;
  std::regex verb("(?:^|\n)(?:usage:)? *" + command + " ([a-z][a-z-]*)");
  for (std::sregex_iterator i(help.begin(), help.end(), verb), end; i != end; ++i)
    words.insert((*i)[1]);
  std::regex opt(R"((?:^|[\s\[(,`'"|])(--?[A-Za-z][A-Za-z0-9-]*)(?=$|[\s\]),=;:`'"|]|\.(?:\s|$)))");
  for (std::sregex_iterator i(help.begin(), help.end(), opt), end; i != end; ++i) {
    std::string w = (*i)[1];
    bool shortopt = w[1] != '-';
    if (shortopt && w.size() > 2 && !std::regex_match(w, std::regex("-[A-Z][a-z]+"))) continue;
    words.insert(w);
  }
  return words;
}

// A man page as its reader sees the words: fonts and escapes gone.
std::string deroff(std::string page) {
  page = std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
  page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
  page = std::regex_replace(page, std::regex(R"(\\&)"), "");
  return std::regex_replace(page, std::regex(R"(\\e)"), "\\");
}

// Whether text holds word with no letter, digit or hyphen on either side.
bool hasword(const std::string &text, const std::string &word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
    bool before = at > 0 && part(text[at - 1]);
    bool after = at + word.size() < text.size() && part(text[at + word.size()]);
    if (!before && !after) return true;
  }
  return false;
}

class HelpIsDocumented : public testing::TestWithParam<const char *> {};

TEST_P(HelpIsDocumented, InTheManPageAndTheCompletion) {
  std::string cmd = GetParam();
  runresult r = runprog({bin(cmd), "--help"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> words = helpwords(cmd, r.out);
  ASSERT_GE(words.size(), 5u) << r.out;
  // A verb with a help of its own adds that help's options.
  for (const std::string &verb : std::set<std::string>(words)) {
    if (verb[0] == '-') continue;
    runresult v = runprog({bin(cmd), verb, "--help"});
    if (v.status == 0 && v.out != r.out) words.merge(helpwords(cmd, v.out));
  }
  std::string man = deroff(readfile(std::string(PIX_BUILD_DIR) + "/man/" + cmd + ".1"));
  ASSERT_NE(man.find(".TH "), std::string::npos) << "no man page " << cmd << ".1 in the build";
  std::string completion = readfile(srcfile("dist/completion/" + cmd));
  ASSERT_NE(completion.find("complete -F"), std::string::npos);
  for (const std::string &w : words) {
    EXPECT_TRUE(hasword(man, w)) << cmd << " --help names " << w << ", docs/" << cmd
                                 << ".md (the man page's source) does not";
    EXPECT_TRUE(hasword(completion, w))
        << cmd << " --help names " << w << ", dist/completion/" << cmd << " does not";
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, HelpIsDocumented, testing::Values("pixdev", "pixc"),
                         [](const testing::TestParamInfo<const char *> &i) {
                           return std::string(i.param);
                         });

// The extraction itself, on a help text with each kind of word.
TEST(HelpIsDocumented, ReadsVerbsAndOptionsFromAHelpText) {
  std::string help =
      "usage: tool run [--fast] [-o OUT] [-Werror] FILE\n"
      "       tool dir [--image=PATH]\n"
      "  -oOUT joined, a factory-fresh image, non-UTF-8, `--as NAME`, -- --odd.lua.\n";
  std::set<std::string> want = {"run", "dir", "--fast", "-o", "-Werror", "--image", "--as"};
  EXPECT_EQ(helpwords("tool", help), want);
  EXPECT_TRUE(hasword("see --image PATH", "--image"));
  EXPECT_FALSE(hasword("see --images", "--image"));
  EXPECT_EQ(deroff("\\fB\\-\\-headless\\fP A:\\eX"), "--headless A:\\X");
}

}  // namespace
