// lint.h: the check of the names a script uses against the device's.
#pragma once

#include "tools/pixc/luainternal.h"

#include <string>
#include <vector>

struct lintwarning {
  int line;          // source line, 0 when unknown
  std::string text;  // "global 'print' is not on the device; use g.print"
};

// The warnings for main function F (compiled with line info) and every
// function nested in it, ordered by line:
// - reads of globals that no function of F assigns and that the device's
//   environment (g, table, lib) lacks;
// - fields of g, table and lib that the device's tables do not hold and
//   that F does not assign;
// - method calls and indexing on values the code makes strings (string
//   constants, concatenations): strings cannot be indexed on the device.
// A missing name that one of the device's tables holds gets that table's
// name as the hint ("use lib.pairs").
std::vector<lintwarning> lintchunk(const Proto *f);

// The device table holding NAME as a function ("g", "table" or "lib", in
// that order), or null.
const char *devicetable(const char *name);

// True when table TABLE ("g", "table" or "lib") of the device holds NAME.
bool devicehas(const char *table, const char *name);
