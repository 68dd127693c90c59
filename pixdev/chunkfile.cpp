// chunkfile.cpp: what `pixdev run FILE` installs (see chunkfile.h).
#include "pixdev/chunkfile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "runtime/lua/chunklayout.h"
#include "tools/pixc/compile.h"

namespace {

constexpr size_t MAXREAD = 1u << 20;  // a source longer than this is no script for the device

bool isstdin(const char *file) { return strcmp(file, "-") == 0; }

// FILE's bytes into out ("-": standard input, named "stdin" in messages).
bool readall(const char *file, std::vector<uint8_t> &out) {
  struct stat st;
  // Opening a directory for reading can succeed on Linux and fail only at the first read, so it is
  // caught here with a clearer message. A failed stat is passed over: fopen then fails too and
  // gives the reason in errno.
  if (!isstdin(file) && stat(file, &st) == 0 && S_ISDIR(st.st_mode)) {
    fprintf(stderr, "pixdev run: %s: is a directory, not a script or a chunk file\n", file);
    return false;
  }
  FILE *f = isstdin(file) ? stdin : fopen(file, "rb");
  if (!f) {
    fprintf(stderr, "pixdev run: %s: %s\n", file, strerror(errno));
    return false;
  }
  // Changed only after the file is open. From here on isstdin(file) is false, so the close below
  // compares f with stdin instead.
  if (isstdin(file)) file = "stdin";
  // Read a piece at a time: a run's start-up is not spent clearing a
  // buffer of the largest size for a chunk of a few hundred bytes.
  out.clear();
  uint8_t piece[16384];
  size_t got;
  // The size is tested before each read, so out passes MAXREAD by at most one piece. A file of
  // exactly 1048576 bytes is accepted; one byte more is refused below.
  while (out.size() <= MAXREAD && (got = fread(piece, 1, sizeof piece, f)) > 0)
    out.insert(out.end(), piece, piece + got);
  size_t n = out.size();
  bool err = ferror(f) != 0;
  if (f != stdin) fclose(f);
  if (err) {
    fprintf(stderr, "pixdev run: %s: cannot read\n", file);
    return false;
  }
  if (n > MAXREAD) {
    fprintf(stderr,
            "pixdev run: %s: larger than 1 MiB, neither a script nor a chunk for the device\n",
            file);
    return false;
  }
  return true;
}

bool endswith(const char *s, const char *tail) {
  size_t n = strlen(s), k = strlen(tail);
  return n >= k && strcmp(s + n - k, tail) == 0;
}

// Text: no zero byte and no control characters besides the usual blanks.
bool istext(const std::vector<uint8_t> &b) {
  // Bytes from 128 up pass, so UTF-8 source counts as text. An empty vector passes too, which is
  // why chunkfile_load tests for emptiness itself.
  for (uint8_t c : b)
    if (c == 0 || (c < 32 && c != '\n' && c != '\r' && c != '\t' && c != '\f' && c != '\v'))
      return false;
  return true;
}

// A chunk of another Lua than the device's: what it is.
void foreignchunk(const char *file, const std::vector<uint8_t> &b) {
  // The caller has matched only the first four bytes, so the length must be checked before the
  // header fields from b[4] on are read.
  if (b.size() < sizeof chunkheader) {
    fprintf(stderr, "pixdev run: %s: a Lua chunk cut off after %zu bytes\n", file, b.size());
    return;
  }
  // The version byte holds the major number in its high half and the minor in its low half: 0x53
  // is printed as 5.3.
  if (b[4] != 0x51) {
    fprintf(stderr,
            "pixdev run: %s: a chunk of Lua %d.%d, not of the device's Lua 5.1: compile the "
            "source with pixc\n",
            file, b[4] >> 4, b[4] & 15);
    return;
  }
  fprintf(stderr,
          "pixdev run: %s: a chunk of a desktop Lua 5.1 (%s-endian, %d-byte int, %d-byte size, "
          "%d-byte %s numbers), not in the device's layout (2-byte int and size, 4-byte float "
          "numbers): compile the source with pixc\n",
          file, b[6] ? "little" : "big", b[7], b[8], b[10], b[11] ? "integral" : "float");
}

}  // namespace

// The vector holds the bytes read until the compiled chunk replaces them, so after -1 it may still
// hold the input. Use it only after 0.
int chunkfile_load(const char *file, bool raw, std::vector<uint8_t> &chunk) {
  if (!readall(file, chunk)) return -1;
  bool in = isstdin(file);
  if (in) file = "stdin";
  if (raw) return 0;
  // The first four bytes tell a Lua chunk from other input; the whole header then tells the
  // device's layout from a foreign one.
  bool sig = chunk.size() >= 4 && memcmp(chunk.data(), chunkheader, 4) == 0;
  if (sig) {
    if (chunk.size() >= sizeof chunkheader &&
        memcmp(chunk.data(), chunkheader, sizeof chunkheader) == 0)
      return 0;  // the device's layout: PIXVM's loader judges the rest
    foreignchunk(file, chunk);
    return -1;
  }
  // A .lua file skips this test, so even an empty or odd one reaches the compiler and gets its
  // verdict. Standard input has no extension to go by and is always tested.
  if ((in || !endswith(file, ".lua")) && (chunk.empty() || !istext(chunk))) {
    if (chunk.empty())
      fprintf(stderr, "pixdev run: %s: %s, neither Lua source nor a chunk\n", file,
              in ? "empty" : "an empty file");
    else
      fprintf(stderr,
              "pixdev run: %s: neither Lua source nor a chunk (it starts %02x %02x %02x %02x): "
              "give a .lua source or a chunk written by pixc\n",
              file, chunk[0], chunk.size() > 1 ? chunk[1] : 0, chunk.size() > 2 ? chunk[2] : 0,
              chunk.size() > 3 ? chunk[3] : 0);
    return -1;
  }
  // compilefile is given the path, but standard input has been consumed by readall, so its bytes
  // are handed over instead.
  compiled c =
      in ? compilestdin(std::string(chunk.begin(), chunk.end()), false) : compilefile(file, false);
  for (const std::string &w : c.warnings) fprintf(stderr, "%s\n", w.c_str());
  if (!c.ok) {
    fprintf(stderr, "pixdev run: %s\n", c.error.c_str());
    return -1;
  }
  chunk = std::move(c.chunk);
  return 0;
}

std::string chunkfile_entry(const char *file) {
  if (isstdin(file)) return "STDIN";
  const char *base = strrchr(file, '/');
  base = base ? base + 1 : file;
  const char *dot = strrchr(base, '.');
  // The last dot ends the name: "my-game.v2.lua" is cut to "my-game.v2" and becomes "MY_GAME_". A
  // leading dot is no extension, so ".lua" gives "_LUA".
  size_t n = dot && dot != base ? size_t(dot - base) : strlen(base);
  std::string name;
  for (size_t i = 0; i < n && name.size() < 8; i++) {
    // isalnum is undefined for negative values, hence the unsigned char; c < 128 keeps out letters
    // that a locale might add.
    unsigned char c = static_cast<unsigned char>(base[i]);
    name += isalnum(c) && c < 128 ? char(toupper(c)) : '_';
  }
  return name;
}

std::string chunkfile_asname(const char *name) {
  // Unlike chunkfile_entry, this refuses instead of mending: "ab_1" gives "AB_1", but "a-b" or a
  // name of nine characters gives "".
  size_t n = strlen(name);
  if (n == 0 || n > 8) return "";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (!(isalnum(c) && c < 128) && c != '_') return "";
    s += char(toupper(c));
  }
  return s;
}
