// pixc: compiles a Lua 5.1 source into the device's precompiled chunk.
//
// The compiler itself is compile.h's.  Output files are written whole or
// not at all: into a temporary file beside the target, then renamed over
// it; a device, a FIFO or a symlink given as the output is written
// through, not replaced. "-" is standard input as the input, standard
// output as -o's file, and never becomes a file of that name.
#include "cli/options.h"
#include "cli/version.h"
#include "hostio/fileout.h"
#include "tools/pixc/compile.h"
#include "tools/pixc/spritecmd.h"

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
    "usage: pixc [-o OUT] [-l] [-s] [-Werror] [--embed SYMBOL OUT.cpp] INPUT.lua\n"
    "       pixc sprite ...   pictures to sprite strings and back (pixc sprite --help)\n"
    "Compiles INPUT.lua into a precompiled chunk in the device's layout, with\n"
    "the source name @BASENAME.lua, line info, local and upvalue names, so\n"
    "that errors on the device read \"hello.lua:12: ...\". INPUT - reads the\n"
    "source from standard input, under the source name =stdin.\n"
    "  -o OUT                 write the chunk to OUT; -o - to standard output\n"
    "                         (not a terminal, and not with -l)\n"
    "  -l                     list the compiled functions on standard output\n"
    "  -s                     strip the debug information (a smaller chunk;\n"
    "                         errors then read \"?:0: ...\")\n"
    "  -Werror                make the warnings errors: status 1, nothing written\n"
    "  --embed SYMBOL OUT.cpp write OUT.cpp defining the chunk as\n"
    "                         extern const uint8_t SYMBOL[] and its length as\n"
    "                         extern const uint32_t SYMBOL_size (a file, never -)\n"
    "  -h, --help             this text\n"
    "      --version          the version\n"
    "Without -o, --embed or -l the chunk goes to pixc.out. Options take their\n"
    "value as -o OUT, -oOUT, --embed=SYMBOL OUT.cpp; -- ends the options (a\n"
    "file named - is ./-).\n"
    "Warnings (INPUT:LINE: warning: ... on standard error; the status stays 0)\n"
    "name what the device does not have: globals that the file never assigns\n"
    "and the device lacks (print, string, math, pairs...: the device has only\n"
    "g, table and lib), fields that g, table and lib lack, and method calls on\n"
    "strings (strings cannot be indexed on the device), and calls of g's\n"
    "functions with an argument count they ignore, where the count is known\n"
    "(no `...` and no call in the last place).\n"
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

// "-" as a file: standard input or output.
bool isstdio(const char *path) { return std::strcmp(path, "-") == 0; }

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

enum { OPT_HELP, OPT_VERSION, OPT_LIST, OPT_STRIP, OPT_WERROR, OPT_OUT, OPT_EMBED };

// pixc's options. A new one is a line here and a case in parse().
const cliopt optiontable[] = {
    {"-h", 0, OPT_HELP}, {"--help", 0, OPT_HELP},   {"--version", 0, OPT_VERSION},
    {"-l", 0, OPT_LIST}, {"-s", 0, OPT_STRIP},      {"-Werror", 0, OPT_WERROR},
    {"-o", 1, OPT_OUT},  {"--embed", 2, OPT_EMBED},
};

// The usage error of an option cli_next did not take; 2.
int badoption(int got, const cliparse &p) {
  if (got == CLI_NOVALUE && p.opt->id == OPT_OUT) return badusage("-o needs a file name", "");
  if (got == CLI_NOVALUE) return badusage("--embed needs a symbol and a file name", "");
  if (got == CLI_EXTRA) return badusage("an option that takes no value: ", p.word);
  return badusage("unknown option ", p.word);
}

// Returns 0, 1 for --help or --version, or the exit status of a usage error.
int parse(int argc, char **argv, options &o) {
  cliparse p = cli_begin(argc, argv);
  for (int got; (got = cli_next(&p, optiontable)) != CLI_DONE;) {
    switch (got) {
      case OPT_HELP:
        std::fputs(usage, stdout);
        return 1;
      case OPT_VERSION:
        cli_printversion("pixc");
        return 1;
      case OPT_LIST:
        o.list = true;
        break;
      case OPT_STRIP:
        o.strip = true;
        break;
      case OPT_WERROR:
        o.werror = true;
        break;
      case OPT_OUT:
        o.out = p.value[0];
        break;
      case OPT_EMBED:
        o.symbol = p.value[0];
        o.embed = p.value[1];
        if (!isidentifier(o.symbol)) return badusage("not a C++ identifier: ", o.symbol);
        if (isstdio(o.embed))
          return badusage("--embed writes a file, not standard output: ", o.embed);
        break;
      case CLI_OPERAND:
        if (o.input != nullptr) return badusage("more than one input: ", p.value[0]);
        o.input = p.value[0];
        break;
      default:
        return badoption(got, p);
    }
  }
  if (o.input == nullptr) return badusage("no input file", "");
  if (o.out == nullptr && o.embed == nullptr && !o.list) o.out = "pixc.out";
  if (o.out != nullptr && isstdio(o.out) && o.list)
    return badusage("-l and -o - would both write to standard output", "");
  if (o.out != nullptr && isstdio(o.out) && isatty(STDOUT_FILENO))
    return badusage("-o -: a chunk is binary; standard output is a terminal", "");
  return 0;
}

// The whole of standard input into bytes; false when it cannot be read.
bool readstdin(std::string &bytes) {
  char piece[16384];
  size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, stdin)) > 0) bytes.append(piece, got);
  return std::ferror(stdin) == 0;
}

// Writes BYTES as the output file PATH (hostio/fileout.h: whole or not at
// all for files; straight into a device or a FIFO; through a symlink), or
// to standard output for "-".
bool writefile(const char *path, const std::string &bytes) {
  if (isstdio(path)) return fileout_all(STDOUT_FILENO, bytes.data(), bytes.size()) == 0;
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

int compile(const options &o) {
  compiled c;
  if (isstdio(o.input)) {
    std::string bytes;
    if (!readstdin(bytes)) return fail("cannot read standard input: %s", std::strerror(errno));
    c = compilestdin(bytes, o.strip, o.list);
  } else {
    c = compilefile(o.input, o.strip, o.list);
  }
  for (const std::string &w : c.warnings) std::fprintf(stderr, "%s\n", w.c_str());
  if (!c.ok) return fail("%s", c.error.c_str());
  if (!c.warnings.empty() && o.werror) {
    std::fprintf(stderr, "pixc: %zu warning%s, treated as errors (-Werror): nothing written\n",
                 c.warnings.size(), c.warnings.size() == 1 ? "" : "s");
    return 1;
  }
  if (o.list) std::fputs(c.listing.c_str(), stdout);
  if (o.out != nullptr && !writefile(o.out, std::string(c.chunk.begin(), c.chunk.end())))
    return fail("cannot write %s: %s", isstdio(o.out) ? "standard output" : o.out,
                std::strerror(errno));
  if (o.embed != nullptr && !writefile(o.embed, embedding(o.symbol, c.chunk)))
    return fail("cannot write %s: %s", o.embed, std::strerror(errno));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // The verb comes first: a file named "sprite" is compiled as ./sprite.
  if (argc > 1 && std::strcmp(argv[1], "sprite") == 0) return sprite_main(argc - 1, argv + 1);
  options o;
  int st = parse(argc, argv, o);
  if (st != 0) return st == 1 ? 0 : st;
  return compile(o);
}
