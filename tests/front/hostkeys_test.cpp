// The host-key map and the remap file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "front/hostkeys.h"
#include "tests/support/testsupport.h"

namespace {

// Checks how host key names turn into positions in the device's key matrix: first the default map,
// then single remap lines, then a remap file on disk, then the help text built from a map. Each
// test fills its own map with keys_default before anything else touches it, because remaps are
// laid over the defaults. Lookups go through find, which folds "not mapped" into a position the
// tables can hold.
struct pos {
  int row, col;
};

// The outputs r and c are read only after keys_find reports a hit. They are unsigned bytes, so -1
// can never be a real row or column and is free to mean "no device key".
pos find(const hostmap &m, const char *host) {
  uint8_t r, c;
  if (!keys_find(&m, host, &r, &c)) return {-1, -1};
  return {r, c};
}

TEST(Keys, DefaultMap) {
  hostmap m;
  keys_default(&m);
  // Digits 1 to 9 fill rows 2 to 4 three to a row: 5 sits at row 2 + (5-1)/3 = 3, column 1 +
  // (5-1)%3 = 2. The lower-case "return" and "f1" pin down that lookup ignores case.
  const struct {
    const char *host;
    pos want;
  } cases[] = {
      {"0", {1, 1}},
      {"1", {2, 1}},
      {"2", {2, 2}},
      {"3", {2, 3}},
      {"4", {3, 1}},
      {"5", {3, 2}},
      {"6", {3, 3}},
      {"7", {4, 1}},
      {"8", {4, 2}},
      {"9", {4, 3}},
      {"Keypad 7", {4, 1}},
      {"Keypad 0", {1, 1}},
      {"Return", {1, 5}},
      {"Keypad Enter", {1, 5}},
      {"return", {1, 5}},
      {"Backspace", {4, 4}},
      {"Escape", {7, 4}},
      {"Left", {9, 1}},
      {"Right", {9, 4}},
      {"Up", {9, 2}},
      {"Down", {9, 3}},
      {"F1", {10, 1}},
      {"f1", {10, 1}},
      // Not device keys: the front end's own, and keys nobody mapped.
      {"H", {-1, -1}},
      {"Tab", {-1, -1}},
      {"F12", {-1, -1}},
      {"Space", {-1, -1}},
      {"Enter", {-1, -1}},
  };
  for (const auto &k : cases) {
    pos got = find(m, k.host);
    EXPECT_EQ(got.row, k.want.row) << k.host;
    EXPECT_EQ(got.col, k.want.col) << k.host;
  }
}

TEST(Keys, RemapLines) {
  // The right side is a device key name or "row,column", and a name wins for a bare digit: "1 = 2"
  // gives (2,2), the place of key 2. The pairs 15,6 and 16,1, 3,0 and 3,7 mark the accepted edges.
  const struct {
    const char *line;
    const char *host;
    pos want;  // where host lands after the line
    int bad;   // the line is refused
    const char *why;
  } cases[] = {
      {"Space = validate", "Space", {1, 5}, 0, ""},
      {"  A=left  ", "A", {9, 1}, 0, ""},
      {"z = 9,3", "Z", {9, 3}, 0, ""},
      {"Keypad 5 = 15,6", "Keypad 5", {15, 6}, 0, ""},
      {"Return = none", "Return", {-1, -1}, 0, ""},
      {"1 = 2", "1", {2, 2}, 0, ""},
      {"Equals = up", "=", {9, 2}, 0, ""},
      {"F2 = QUIT", "F2", {10, 1}, 0, ""},
      {"# Space = validate", "Space", {-1, -1}, 0, ""},
      {"Space validate", "Space", {-1, -1}, 1, "expected HOSTKEY = DEVICEKEY"},
      {"= validate", "Space", {-1, -1}, 1, "expected HOSTKEY = DEVICEKEY"},
      {"Space =", "Space", {-1, -1}, 1, "expected HOSTKEY = DEVICEKEY"},
      {"Space = jump", "Space", {-1, -1}, 1, "unknown device key 'jump'"},
      {"Space = 16,1", "Space", {-1, -1}, 1, "unknown device key '16,1'"},
      {"Space = 3,0", "Space", {-1, -1}, 1, "unknown device key '3,0'"},
      {"Space = 3,7", "Space", {-1, -1}, 1, "unknown device key '3,7'"},
      {"Space = 3,", "Space", {-1, -1}, 1, "unknown device key '3,'"},
      {"Banana = up", "Banana", {-1, -1}, 1, "unknown host key 'Banana'"},
      {"F13 = up", "F13", {-1, -1}, 1, "unknown host key 'F13'"},
      {"H = up", "H", {-1, -1}, 1, "host key 'H' is kept for the front end"},
      {"f12 = up", "F12", {-1, -1}, 1, "host key 'f12' is kept for the front end"},
      {"F3 = validate", "F3", {-1, -1}, 1, "host key 'F3' is kept for the front end"},
      {"Tab = validate", "Tab", {-1, -1}, 1, "kept for the front end"},
      {"AVeryLongHostKeyNameIndeed = up", "A", {-1, -1}, 1, "name too long"},
  };
  for (const auto &k : cases) {
    hostmap m;
    // A fresh map for each line, so a remap from one case cannot satisfy the next.
    keys_default(&m);
    char err[512];
    int bad = keys_parse(&m, k.line, strlen(k.line), "keys", err, sizeof err);
    EXPECT_EQ(bad, k.bad) << k.line;
    if (k.bad) {
      EXPECT_EQ(std::string(err).rfind("keys:1: ", 0), 0u) << err;
      EXPECT_NE(strstr(err, k.why), nullptr) << k.line << " -> " << err;
    }
    // Looked up after refused lines too, since a bad line must leave the host key as it was.
    pos got = find(m, k.host);
    EXPECT_EQ(got.row, k.want.row) << k.line;
    EXPECT_EQ(got.col, k.want.col) << k.line;
  }
}

TEST(Keys, FileReportsEachBadLineAndKeepsTheGoodOnes) {
  tempdir dir;
  ASSERT_FALSE(dir.path.empty());
  std::string cfg = dir / "cfg";
  setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
  char path[512];
  ASSERT_EQ(keys_path(path, sizeof path), 0);
  EXPECT_EQ(std::string(path), cfg + "/pixdev/keys");

  hostmap m;
  keys_default(&m);
  char err[1024];
  // The cfg folder has not been created yet, so this load finds no file.
  EXPECT_EQ(keys_load(&m, path, err, sizeof err), 0) << "a missing file changes nothing";
  EXPECT_EQ(find(m, "Return").row, 1);

  ASSERT_EQ(runprog({"mkdir", "-p", cfg + "/pixdev"}).status, 0);
  ASSERT_TRUE(writefile(
      path, "# my keys\r\n\nSpace = validate\r\nnonsense\nW = up\nS = 99\nReturn = none"));
  keys_default(&m);
  EXPECT_EQ(keys_load(&m, path, err, sizeof err), 2);
  std::string e = err;
  EXPECT_NE(e.find(std::string(path) + ":4: "), std::string::npos) << e;
  EXPECT_NE(e.find(std::string(path) + ":6: unknown device key '99'"), std::string::npos) << e;
  EXPECT_EQ(find(m, "Space").row, 1);
  EXPECT_EQ(find(m, "W").col, 2);
  EXPECT_EQ(find(m, "Return").row, -1);
  // Unmapping Return leaves the other host key on the same device key alone.
  EXPECT_EQ(find(m, "Keypad Enter").row, 1);

  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", dir.path.c_str(), 1);
  ASSERT_EQ(keys_path(path, sizeof path), 0);
  EXPECT_EQ(std::string(path), dir / ".config/pixdev/keys");
}

TEST(Keys, HelpListsEachDeviceKeyWithItsHostKeys) {
  hostmap m;
  keys_default(&m);
  const char *extra = "Space = validate\n";
  char err[256];
  ASSERT_EQ(keys_parse(&m, extra, strlen(extra), "k", err, sizeof err), 0);
  char help[4096];
  keys_help(&m, help, sizeof help);
  std::string h = help;
  EXPECT_NE(h.find("validate (1,5)   Return, Keypad Enter, Space\n"), std::string::npos) << h;
  EXPECT_NE(h.find("quit     (10,1)  F1\n"), std::string::npos) << h;
  EXPECT_NE(h.find("0        (1,1)   0, Keypad 0\n"), std::string::npos) << h;
  // The second search starts one character past the first hit, so npos means the name occurs once.
  EXPECT_EQ(h.find("validate", h.find("validate") + 1), std::string::npos)
      << "one line a device key";
}

}  // namespace
