// pixc: compiles a Lua 5.1 source into the device's precompiled chunk.
//
// The source is compiled by the host build of Lua (same numbers and the
// same arithmetic as the runtime, so constants fold alike) and written in
// the device's layout.  Output files are written whole or not at all:
// into a temporary file beside the target, then renamed over it; a device,
// a FIFO or a symlink given as the output is written through, not replaced.
#include "device/fileout.h"
#include "tools/pixc/chunkwrite.h"
#include "tools/pixc/listing.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char usage[] =
    "usage: pixc [-o OUT] [-l] [--embed SYMBOL OUT.cpp] INPUT.lua\n"
    "Compiles INPUT.lua into a precompiled chunk in the device's layout.\n"
    "  -o OUT                 write the chunk to OUT\n"
    "  -l                     list the compiled functions on standard output\n"
    "  --embed SYMBOL OUT.cpp write OUT.cpp defining the chunk as\n"
    "                         extern const uint8_t SYMBOL[] and its length as\n"
    "                         extern const uint32_t SYMBOL_size\n"
    "  -h, --help             this text\n"
    "Without -o, --embed or -l the chunk goes to pixc.out.\n"
    "Output files are written whole, then renamed into place; a device node\n"
    "or a FIFO is written into, and a symlink is written through and kept.\n";

struct options {
  const char *out = nullptr;
  const char *symbol = nullptr;
  const char *embed = nullptr;
  const char *input = nullptr;
  bool list = false;
};

int fail(const char *fmt, const char *a, const char *b = "") {
  std::fputs("pixc: ", stderr);
  std::fprintf(stderr, fmt, a, b);
  std::fputc('\n', stderr);
  return 1;
}

int badusage(const char *why, const char *arg) {
  std::fprintf(stderr, "pixc: %s%s\n", why, arg);
  std::fputs(usage, stderr);
  return 2;
}

bool isidentifier(const char *s) {
  if (!std::isalpha(static_cast<unsigned char>(*s)) && *s != '_') return false;
  for (; *s != 0; s++)
    if (!std::isalnum(static_cast<unsigned char>(*s)) && *s != '_') return false;
  return true;
}

// Returns 0, 1 for --help, or the exit status of a usage error.
int parse(int argc, char **argv, options &o) {
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
      std::fputs(usage, stdout);
      return 1;
    } else if (std::strcmp(a, "-l") == 0) {
      o.list = true;
    } else if (std::strcmp(a, "-o") == 0) {
      if (++i == argc) return badusage("-o needs a file name", "");
      o.out = argv[i];
    } else if (std::strcmp(a, "--embed") == 0) {
      if (i + 2 >= argc) return badusage("--embed needs a symbol and a file name", "");
      o.symbol = argv[++i];
      o.embed = argv[++i];
      if (!isidentifier(o.symbol)) return badusage("not a C++ identifier: ", o.symbol);
    } else if (a[0] == '-' && a[1] != 0) {
      return badusage("unknown option ", a);
    } else if (o.input != nullptr) {
      return badusage("more than one input: ", a);
    } else {
      o.input = a;
    }
  }
  if (o.input == nullptr) return badusage("no input file", "");
  if (o.out == nullptr && o.embed == nullptr && !o.list) o.out = "pixc.out";
  return 0;
}

// Writes BYTES as the output file PATH (device/fileout.h: whole or not at
// all for files; straight into a device or a FIFO; through a symlink).
bool writefile(const char *path, const std::string &bytes) {
  return fileout_write(path, bytes.data(), bytes.size(), 0644) == 0;
}

std::string embedding(const char *symbol, const std::vector<uint8_t> &chunk) {
  std::string s = "#include <cstdint>\n\n// The precompiled chunk, written by pixc.\n";
  s += "extern const uint8_t " + std::string(symbol) + "[] = {";
  char hex[8];
  for (size_t i = 0; i < chunk.size(); i++) {
    std::snprintf(hex, sizeof hex, "0x%02x,", chunk[i]);
    s += i % 12 == 0 ? "\n   " : "";
    s += " ";
    s += hex;
  }
  s += "\n};\nextern const uint32_t " + std::string(symbol) + "_size = sizeof " + symbol + ";\n";
  return s;
}

int compile(const options &o) {
  lua_State *L = luaL_newstate();
  if (L == nullptr) return fail("%s", "not enough memory");
  if (luaL_loadfile(L, o.input) != 0) {
    int st = fail("%s", lua_tostring(L, -1));
    lua_close(L);
    return st;
  }
  const Proto *main = clvalue(L->top - 1)->l.p;
  std::vector<uint8_t> chunk;
  std::string err;
  bool ok = writechunk(main, chunk, err);
  if (!ok) {
    fail("%s: %s", o.input, err.c_str());
  } else {
    if (o.list) listfunction(stdout, main);
    if (o.out != nullptr && !writefile(o.out, std::string(chunk.begin(), chunk.end())))
      ok = fail("cannot write %s: %s", o.out, std::strerror(errno)) == 0;
    if (ok && o.embed != nullptr && !writefile(o.embed, embedding(o.symbol, chunk)))
      ok = fail("cannot write %s: %s", o.embed, std::strerror(errno)) == 0;
  }
  lua_close(L);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  options o;
  int st = parse(argc, argv, o);
  if (st != 0) return st == 1 ? 0 : st;
  return compile(o);
}
