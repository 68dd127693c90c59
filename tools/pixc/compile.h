// compile.h: pixc's compiler as a library: a Lua source file in, the
// device's chunk out, with the warnings about names the device lacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct compiled {
  bool ok = false;
  std::vector<uint8_t> chunk;         // the chunk, when ok
  std::string error;                  // "hello.lua:3: '=' expected near 'x'" when not
  std::vector<std::string> warnings;  // "hello.lua:2: warning: global 'print' ..."
  std::string listing;                // with list: the listing of every function
};

// Compiles the Lua source file PATH.  The chunk carries the source name
// "@" + PATH's base name with line info and local and upvalue names,
// unless STRIP.  Messages name the file as PATH.  Warnings never stop the
// compile.  With LIST, the listing is made as well.
compiled compilefile(const char *path, bool strip, bool list = false);

// As compilefile, for a source (or a chunk of the host's Lua) read from
// standard input into BYTES: the source name is "=stdin", and messages
// read "stdin:3: ...". A first line starting with '#' is skipped, as in a
// file, the line numbers kept.
compiled compilestdin(const std::string &bytes, bool strip, bool list = false);

// Compiles the Lua source text as a chunk named NAME ("=(expression)",
// say), with line info and no lint: pixdev's debugger compiles its
// expressions with it.
compiled compiletext(const std::string &text, const char *name);

// The lines of the Lua source file PATH that hold code (a line hook can
// stop there), ascending; empty when it does not compile.
std::vector<int> codelines(const char *path);
