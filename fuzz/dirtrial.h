// dirtrial.h: one trial on a damaged memory directory.
//
// A sound directory with entries in several areas is damaged by the
// mutations an input describes (bytes of the area table and of the entries
// set to new values), then findentry, putentry and setentry run on it as
// the input says. After each call:
//   - findentry changed nothing;
//   - a refused setentry (-1, -2) changed nothing;
//   - any other call wrote only the area table and the memory between the
//     area's address and the directory's limit (descriptor 19), never below
//     the end of the area table nor past the top of memory, and a putentry
//     only the data of the entry it was given.
// A walk that does not end shows as a trial that does not end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct dirtally {
  int calls = 0, refused = 0, changed = 0;
  std::string fault;  // the first broken rule, "" when none
};

// Opens a scratch device image (PIXDEV_IMAGE is set to a file in a fresh
// temporary folder) and builds the sound directory; once per process.
void dirsetup();

// Runs one trial; adds to t. False when a rule was broken (t.fault says which).
bool dirtrial(const uint8_t *data, size_t size, dirtally &t);
