// install.cpp: a script or chunk file installed in area 1 under its own
// entry name, as the launcher installs the game chunk as LUA.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "launcher/handover.h"
#include "launcher/memdir.h"
#include "pixdev/chunkfile.h"
#include "pixdev/run.h"

#include <string>
#include <vector>

// Loads a file, makes an entry for it in area 1, copies the bytes in and describes the result in
// the caller's six-byte block. The name, the size and the directory's state are checked before the
// entry is made, so a refusal on those grounds adds nothing to the directory. The block is filled
// only on success.
int run_install(const runopts &o, uint8_t block[6]) {
  const char *file = o.program;
  std::string name = o.as ? chunkfile_asname(o.as) : chunkfile_entry(file);
  if (name.empty()) {
    if (o.as)
      fprintf(stderr, "pixdev run: --as wants 1 to 8 letters, digits or '_': '%s'\n", o.as);
    else
      fprintf(stderr, "pixdev run: %s: no entry name in that file name; give one with --as NAME\n",
              file);
    return -1;
  }
  std::vector<uint8_t> data;
  if (chunkfile_load(file, o.raw, data) != 0) return -1;
  // The loader needs the "-" itself, so the readable name, used only in messages, is set after
  // loading.
  if (strcmp(file, "-") == 0) file = "stdin";
  size_t n = data.size();
  if (n > entry_maxdata(1)) {
    fprintf(stderr, "pixdev run: %s: too large for an entry (at most %u bytes)\n", file,
            unsigned(entry_maxdata(1)));
    return -1;
  }
  if (dircheck() != 0) {
    fprintf(stderr,
            "pixdev run: the memory directory of the image is damaged (pixdev dir shows where)\n");
    return -1;
  }
  entryinfo info;
  if (makeentry(1, name.c_str(), uint32_t(n), &info) != 0) {
    fprintf(stderr, "pixdev run: no room for %s in the memory directory\n", file);
    return -1;
  }
  // A count short of n is a failure too.
  if (putentry(&info, data.data(), 0, uint16_t(n)) != n) {
    fprintf(stderr, "pixdev run: cannot copy %s into the entry\n", file);
    return -1;
  }
  handover_block(info.seg, info.off, info.datasize, block);
  return 0;
}
