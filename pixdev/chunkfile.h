// chunkfile.h: what `pixdev run FILE` installs: a device chunk as it is,
// a Lua source compiled in process by pixc's compiler, anything else
// refused with a word on what it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The bytes to install for FILE ("-": standard input, named "stdin" in
// messages and compiled under the source name "=stdin") into chunk: a chunk in the device's layout
// as it is; a Lua source (a .lua file, or any text file) compiled with its
// debug information, pixc's warnings on stderr; with RAW, the bytes as
// they are, whatever they hold.  0, or -1 after a message on stderr (a
// syntax error as pixc gives it, or what the file is and what to do).
int chunkfile_load(const char *file, bool raw, std::vector<uint8_t> &chunk);

// The entry name for FILE: its base name without the extension, upper
// case, cut to 8 characters, characters other than letters, digits and
// '_' made '_'; STDIN for "-".  "" when nothing is left.
std::string chunkfile_entry(const char *file);

// NAME as an entry name (1 to 8 letters, digits or '_', made upper case),
// or "" when it cannot be one.
std::string chunkfile_asname(const char *name);
