// pixc: compiles a Lua 5.1 source into the device's precompiled chunk.
//
// The compiler itself is compile.h's.  Output files are written whole or
// not at all: into a temporary file beside the target, then renamed over
// it; a device, a FIFO or a symlink given as the output is written
// through, not replaced.
#include "device/fileout.h"
#include "tools/pixc/compile.h"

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

// Goes to standard output for --help and to standard error after a usage error. It repeats the
// default output name set in parse and the statuses that compile returns, so they must change
// together.
const char usage[] =
    "usage: pixc [-o OUT] [-l] [-s] [-Werror] [--embed SYMBOL OUT.cpp] INPUT.lua\n"
    "Compiles INPUT.lua into a precompiled chunk in the device's layout, with\n"
    "the source name @BASENAME.lua, line info, local and upvalue names, so\n"
    "that errors on the device read \"hello.lua:12: ...\".\n"
    "  -o OUT                 write the chunk to OUT\n"
    "  -l                     list the compiled functions on standard output\n"
    "  -s                     strip the debug information (a smaller chunk;\n"
    "                         errors then read \"?:0: ...\")\n"
    "  -Werror                make the warnings errors: status 1, nothing written\n"
    "  --embed SYMBOL OUT.cpp write OUT.cpp defining the chunk as\n"
    "                         extern const uint8_t SYMBOL[] and its length as\n"
    "                         extern const uint32_t SYMBOL_size\n"
    "  -h, --help             this text\n"
    "Without -o, --embed or -l the chunk goes to pixc.out.\n"
    "Warnings (INPUT:LINE: warning: ... on standard error; the status stays 0)\n"
    "name what the device does not have: globals that the file never assigns\n"
    "and the device lacks (print, string, math, pairs...: the device has only\n"
    "g, table and lib), fields that g, table and lib lack, and method calls on\n"
    "strings (strings cannot be indexed on the device).\n"
    "Status: 0 written, 1 a syntax error, a limit of the layout, a file that\n"
    "cannot be written or warnings with -Werror, 2 a usage error.\n"
    "Output files are written whole, then renamed into place; a device node\n"
    "or a FIFO is written into, and a symlink is written through and kept.\n";

// The pointers borrow the strings of argv, which outlive the run; null means the option was not
// given. parse sets symbol and embed together, so testing embed is enough.
struct options {
  const char *out = nullptr;
  const char *symbol = nullptr;
  const char *embed = nullptr;
  const char *input = nullptr;
  bool list = false;
  bool strip = false;
  bool werror = false;
};

// FMT may hold at most two %s. With one, the default B is a surplus argument, which printf
// ignores. Returning the status lets callers write return fail(...).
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

// An empty string fails the first test, because its terminator is neither a letter nor an
// underscore. The name is pasted unquoted into the generated source, so nothing else may pass.
bool isidentifier(const char *s) {
  if (!std::isalpha(static_cast<unsigned char>(*s)) && *s != '_') return false;
  for (; *s != 0; s++)
    if (!std::isalnum(static_cast<unsigned char>(*s)) && *s != '_') return false;
  return true;
}

// Returns 0, 1 for --help, or the exit status of a usage error.
int parse(int argc, char **argv, options &o) {
  // Options and the input may come in any order, and a repeated -o or --embed replaces the earlier
  // one.
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
      std::fputs(usage, stdout);
      // Returns at once, so arguments after --help are not checked.
      return 1;
    } else if (std::strcmp(a, "-l") == 0) {
      o.list = true;
    } else if (std::strcmp(a, "-s") == 0) {
      o.strip = true;
    } else if (std::strcmp(a, "-Werror") == 0) {
      o.werror = true;
    } else if (std::strcmp(a, "-o") == 0) {
      // The next argument is taken as it stands, even if it starts with a dash: "-o -l" names a
      // file -l and does not ask for a listing.
      if (++i == argc) return badusage("-o needs a file name", "");
      o.out = argv[i];
    } else if (std::strcmp(a, "--embed") == 0) {
      // Two more arguments must exist: with argc 4 and --embed at 1, 2 and 3 are the operands and
      // the test is 3 >= 4, which is false.
      if (i + 2 >= argc) return badusage("--embed needs a symbol and a file name", "");
      o.symbol = argv[++i];
      o.embed = argv[++i];
      if (!isidentifier(o.symbol)) return badusage("not a C++ identifier: ", o.symbol);
    } else if (a[0] == '-' && a[1] != 0) {
      // A single dash does not come here; it is taken as the input name.
      return badusage("unknown option ", a);
    } else if (o.input != nullptr) {
      return badusage("more than one input: ", a);
    } else {
      o.input = a;
    }
  }
  if (o.input == nullptr) return badusage("no input file", "");
  // The default file applies only when nothing else was asked for, so -l alone lists without
  // writing a chunk.
  if (o.out == nullptr && o.embed == nullptr && !o.list) o.out = "pixc.out";
  return 0;
}

// Writes BYTES as the output file PATH (device/fileout.h: whole or not at
// all for files; straight into a device or a FIFO; through a symlink).
bool writefile(const char *path, const std::string &bytes) {
  // On failure compile reports errno, so nothing that could change it belongs after this call.
  return fileout_write(path, bytes.data(), bytes.size(), 0644) == 0;
}

std::string embedding(const char *symbol, const std::vector<uint8_t> &chunk) {
  std::string s = "#include <cstdint>\n\n// The precompiled chunk, written by pixc.\n";
  s += "extern const uint8_t " + std::string(symbol) + "[] = {";
  char hex[8];
  for (size_t i = 0; i < chunk.size(); i++) {
    std::snprintf(hex, sizeof hex, "0x%02x,", chunk[i]);
    // A new row starts at bytes 0, 12, 24 and so on; its three spaces and the one added before
    // every byte make an indent of four.
    s += i % 12 == 0 ? "\n   " : "";
    s += " ";
    s += hex;
  }
  // The extern in both definitions is needed because a const at namespace scope otherwise has
  // internal linkage in C++ and other sources could not link to it. The elements are single bytes,
  // so sizeof equals the chunk's length.
  s += "\n};\nextern const uint32_t " + std::string(symbol) + "_size = sizeof " + symbol + ";\n";
  return s;
}

// The order of the steps decides what a failed run leaves behind: diagnostics come first, then the
// checks that can stop it, and only then the listing and the files.
int compile(const options &o) {
  compiled c = compilefile(o.input, o.strip, o.list);
  for (const std::string &w : c.warnings) std::fprintf(stderr, "%s\n", w.c_str());
  // The message is passed as an argument, not as the format, so a percent sign in a file name or
  // in quoted source is printed literally.
  if (!c.ok) return fail("%s", c.error.c_str());
  if (!c.warnings.empty() && o.werror) {
    std::fprintf(stderr, "pixc: %zu warning%s, treated as errors (-Werror): nothing written\n",
                 c.warnings.size(), c.warnings.size() == 1 ? "" : "s");
    return 1;
  }
  // The listing is made from the compiled function in memory, so with -s it still shows lines and
  // names; stripping affects only the chunk.
  if (o.list) std::fputs(c.listing.c_str(), stdout);
  if (o.out != nullptr && !writefile(o.out, std::string(c.chunk.begin(), c.chunk.end())))
    return fail("cannot write %s: %s", o.out, std::strerror(errno));
  // The two outputs are written independently: when this one fails, the file of -o is already in
  // place.
  if (o.embed != nullptr && !writefile(o.embed, embedding(o.symbol, c.chunk)))
    return fail("cannot write %s: %s", o.embed, std::strerror(errno));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  options o;
  int st = parse(argc, argv, o);
  // parse uses 1 for help already printed, which is a success for the shell, so it becomes 0; a
  // usage error passes through as 2.
  if (st != 0) return st == 1 ? 0 : st;
  return compile(o);
}
