// spritecmd.cpp: `pixc sprite`: pictures to sprite strings, and back.
#include "tools/pixc/spritecmd.h"

#include "cli/options.h"
#include "hostio/fileout.h"
#include "hostio/png.h"
#include "tools/pixc/pngread.h"
#include "tools/pixc/sprite.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Converts both ways between PNG pictures and sprite strings, as the command line asks.
// sprite_main sorts the arguments and picks one direction: topictures reads and encodes pictures
// and hands their literals to output, while topng collects strings through sources, decodes them
// and stacks them in one PNG. Both build the whole result in memory before writing it, so a
// refused input leaves the output file untouched. Messages go through bad for usage errors and
// fail for the rest, whose return values travel up unchanged as the exit status.
const char usage[] =
    "usage: pixc sprite [--name NAME] [-o FILE] PICTURE.png...\n"
    "       pixc sprite --png SOURCE [-x N] -o OUT.png\n"
    "Prints the sprite string of each picture as a Lua string literal, one a\n"
    "line. A picture up to 8 dots wide becomes one narrow strip, a wider one\n"
    "wide strips of 16 columns (the last padded with transparent columns); 1\n"
    "to 256 dots wide, 1 to 255 high. A dot with alpha below 128 is\n"
    "transparent; a grey one is white (luma 192 and up), black (below 64) or\n"
    "half grey (between); a colour (red, green and blue more than 32 apart)\n"
    "is refused, with its position.\n"
    "  --name NAME   write `local NAME = \"...\"` (NAME1, NAME2... for several)\n"
    "  -o FILE       write into FILE instead of standard output\n"
    "  --png SOURCE  draw sprite strings into the PNG OUT.png: SOURCE is a Lua\n"
    "                string literal (\"...\"), or a Lua file whose lines\n"
    "                `local NAME = \"...\"` are drawn one under another\n"
    "  -x N          with --png: N host pixels a dot (1 to 16; 1 by default)\n"
    "  -h, --help    this text\n"
    "Status: 0 done, 1 a picture or a source refused, a file that cannot be\n"
    "read or written, 2 a usage error.\n";

int bad(const char *why, const char *arg) {
  std::fprintf(stderr, "pixc sprite: %s%s\n", why, arg);
  std::fputs(usage, stderr);
  return 2;
}

int fail(const std::string &what, const std::string &why) {
  std::fprintf(stderr, "pixc sprite: %s: %s\n", what.c_str(), why.c_str());
  return 1;
}

// Tests the name as typed, before topictures adds a number, so "end" is refused even for several
// pictures, where "end1" would be valid. The casts matter because the ctype functions are
// undefined for negative char values.
bool isname(const std::string &s) {
  static const char *const words[] = {"and",   "break", "do",       "else",   "elseif", "end",
                                      "false", "for",   "function", "if",     "in",     "local",
                                      "nil",   "not",   "or",       "repeat", "return", "then",
                                      "true",  "until", "while"};
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  for (const char *w : words)
    if (s == w) return false;
  return true;
}

bool readall(const char *path, std::string *out) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  char buf[4096];
  size_t n;
  out->clear();
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  // fread returns 0 both at the end and on an error, so only ferror tells a complete read from a
  // broken one, and it has to be asked before the stream is closed.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

int output(const char *path, const std::string &text) {
  if (!path) {
    std::fputs(text.c_str(), stdout);
    // Buffered text may reach standard output only at this flush; checking it lets a late write
    // failure still become status 1.
    return std::fflush(stdout) == 0 ? 0 : fail("standard output", std::strerror(errno));
  }
  if (fileout_write(path, text.data(), text.size(), 0644) != 0)
    return fail(path, std::string("cannot write: ") + std::strerror(errno));
  return 0;
}

int topictures(const std::vector<const char *> &pics, const char *name, const char *out) {
  std::string text;
  for (size_t i = 0; i < pics.size(); i++) {
    rgbapic p;
    std::string err, s;
    if (!pngread_rgba(pics[i], &p.w, &p.h, &p.px, &err)) return fail(pics[i], err);
    if (!sprite_encode(p, &s, &err)) return fail(pics[i], err);
    // The number is added only when there are several pictures: NAME "cat" gives cat for one, cat1
    // and cat2 for two.
    if (name)
      text += "local " + std::string(name) + (pics.size() > 1 ? std::to_string(i + 1) : "") + " = ";
    text += sprite_literal(s) + "\n";
  }
  return output(out, text);
}

// The sprite strings of SOURCE: the literal itself, or each line `local
// NAME = "..."` of the file. 0, or the exit status after a message.
int sources(const char *source, std::vector<std::string> *out) {
  std::string text, err, bytes;
  if (source[0] == '"' || source[0] == '\'') {
    size_t at = 0;
    if (!sprite_readliteral(source, &at, &bytes, &err)) return fail("--png", err);
    // The literal has to fill the whole argument; even a trailing space is refused.
    if (source[at] != 0) return fail("--png", "more after the string literal");
    out->push_back(bytes);
    return 0;
  }
  if (!readall(source, &text)) return fail(source, std::strerror(errno));
  // A line is drawn when it is `local NAME = ` and string literals (joined
  // by "..", across lines too) up to its end or a comment.
  int line = 1;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    size_t i = text.find_first_not_of(" \t", at);
    // npos is the "no literal here" mark: it is never below end, so the test of q against end also
    // rejects lines without "local " or "=".
    size_t q = std::string::npos;
    if (i < end && text.compare(i, 6, "local ") == 0) {
      size_t eq = text.find('=', i);
      if (eq < end) q = text.find_first_not_of(" \t", eq + 1);
    }
    if (q < end && (text[q] == '"' || text[q] == '\'')) {
      // Moves q past the literal and those joined to it, possibly onto a later line. A malformed
      // literal stops the whole run, reported with the line its statement starts on.
      if (!sprite_readliteral(text, &q, &bytes, &err))
        return fail(std::string(source) + ":" + std::to_string(line), err);
      // Skipping "\r" lets files with CRLF line ends match. For `local A = "x" .. B`, q stops at
      // the "..", so rest finds a dot and the string is left out.
      size_t rest = text.find_first_not_of(" \t\r", q);
      if (rest == std::string::npos || text[rest] == '\n' || text.compare(rest, 2, "--") == 0)
        out->push_back(bytes);
      // Searching again from q makes the scan resume after the last joined literal, not in the
      // middle of the statement.
      end = text.find('\n', q);
      if (end == std::string::npos) end = text.size();
    }
    for (size_t k = at; k < end; k++) line += text[k] == '\n';
    at = end + 1;
    line++;
  }
  if (out->empty()) return fail(source, "no line `local NAME = \"...\"` to draw");
  return 0;
}

int topng(const char *source, int scale, const char *out) {
  std::vector<std::string> strings;
  if (int rc = sources(source, &strings); rc != 0) return rc;
  std::vector<greypic> pics;
  int w = 0, h = 0;
  for (size_t i = 0; i < strings.size(); i++) {
    greypic g;
    std::string err;
    if (!sprite_decode(strings[i], &g, &err))
      return fail(strings.size() > 1 ? "sprite " + std::to_string(i + 1) : "the sprite", err);
    // The sheet is as wide as the widest sprite and as high as all of them together: 8 x 10 and 16
    // x 12 give 16 x 22.
    w = g.w > w ? g.w : w;
    h += g.h;
    pics.push_back(g);
  }
  if (w == 0 || h == 0) return fail(source, "nothing to draw: the sprites have no dots");
  if (w * scale > PNGREAD_MAX || h * scale > PNGREAD_MAX)
    return fail(out, "the picture would be more than 4096 host pixels either way");
  int sw = w * scale, sh = h * scale;
  // Zero alpha everywhere leaves the area to the right of narrower sprites transparent.
  std::vector<uint8_t> px(size_t(sw) * size_t(sh) * 2, 0);
  int top = 0;
  for (const greypic &g : pics) {
    for (int y = 0; y < g.h * scale; y++)
      for (int x = 0; x < g.w * scale; x++) {
        // Integer division repeats each dot scale times both ways: at scale 3, x 0 to 2 read
        // column 0 and x 3 to 5 column 1. The source row is g.w dots long, the target row sw.
        const uint8_t *d = &g.px[(size_t(y / scale) * size_t(g.w) + size_t(x / scale)) * 2];
        uint8_t *o = &px[(size_t(top + y) * size_t(sw) + size_t(x)) * 2];
        o[0] = d[0], o[1] = d[1];
      }
    top += g.h * scale;
  }
  if (png_write(out, px.data(), sw, sh, PNG_GREYALPHA) != 0)
    return fail(out, std::string("cannot write: ") + std::strerror(errno));
  return 0;
}

enum { OPT_HELP, OPT_NAME, OPT_OUT, OPT_PNG, OPT_SCALE };

const cliopt optiontable[] = {
    {"-h", 0, OPT_HELP}, {"--help", 0, OPT_HELP}, {"--name", 1, OPT_NAME},
    {"-o", 1, OPT_OUT},  {"--png", 1, OPT_PNG},   {"-x", 1, OPT_SCALE},
};

}  // namespace

int sprite_main(int argc, char **argv) {
  const char *name = nullptr, *out = nullptr, *source = nullptr;
  // 0 means -x was not given, which lets it be refused without --png; topng gets 1 instead.
  int scale = 0;
  std::vector<const char *> pics;
  cliparse p = cli_begin(argc, argv);
  for (int got; (got = cli_next(&p, optiontable)) != CLI_DONE;) {
    switch (got) {
      case OPT_HELP:
        std::fputs(usage, stdout);
        return 0;
      case OPT_NAME:
        if (!isname(p.value[0])) return bad("--name wants a Lua name: ", p.value[0]);
        name = p.value[0];
        break;
      case OPT_PNG:
        source = p.value[0];
        break;
      case OPT_OUT:
        // "-" counts as no file, so with --png it is refused below like a missing -o.
        out = std::strcmp(p.value[0], "-") == 0 ? nullptr : p.value[0];
        break;
      case OPT_SCALE: {
        char *end;
        long v = std::strtol(p.value[0], &end, 10);
        // end at the start catches an empty or non-numeric value, *end catches a tail as in "4x",
        // and the range test also catches strtol's clamped overflow values.
        if (*end || end == p.value[0] || v < 1 || v > 16)
          return bad("-x wants 1 to 16: ", p.value[0]);
        scale = int(v);
        break;
      }
      case CLI_OPERAND:
        pics.push_back(p.value[0]);
        break;
      default:
        return bad(cli_why(got), p.word);
    }
  }
  // Combinations are checked only after the loop, since options and pictures may come in any
  // order.
  if (source) {
    if (!pics.empty()) return bad("--png takes no pictures: ", pics[0]);
    if (name) return bad("--name is for pictures, not --png", "");
    if (!out) return bad("--png needs -o OUT.png", "");
    return topng(source, scale ? scale : 1, out);
  }
  if (scale) return bad("-x is for --png", "");
  if (pics.empty()) return bad("no picture given", "");
  return topictures(pics, name, out);
}
