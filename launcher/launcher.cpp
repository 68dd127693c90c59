// launcher.cpp: installs the game chunk or finds the installed copy, then
// hands over to PIXVM.
//
// "1" copies the embedded chunk into the entry LUA of area 1, creating or
// resizing it; "2" uses the entry as an earlier run left it. Either way the
// launcher then replaces itself with PIXVM from the root of its own drive,
// passing where the chunk's data lies and how long it is.
#include "game/gamechunk.h"
#include "keymatrix/keymatrix.h"
#include "launcher/handover.h"
#include "launcher/memdir.h"
#include "platform/dos.h"

#include <cstdlib>

namespace {

constexpr uint16_t DISPSEG = 0x1A20;  // display page k at DISPSEG + 64 k
constexpr uint8_t AREA = 1;
const char entryname[] = "LUA";

// Clears one 1024-byte display page; the text cursor stays where it is.
void clearpage(uint16_t page) {
  uint16_t seg = uint16_t(DISPSEG + 64 * page);
  for (uint16_t off = 0; off < 1024; off = uint16_t(off + 2)) poke(seg, off, 0);
}

// The device's only delay here: n * 100 + 1 passes of a counter in memory,
// as long as the processor takes. The counter is volatile so that every
// pass really runs.
void spinwait(int32_t n) {
  int32_t limit = int32_t(uint32_t(n) * 100u);
  volatile int32_t i = 0;
  while (i <= limit) {
    i = i - 1;
    i = i + 2;
  }
}

void setcursor(uint8_t row, uint8_t column) {
  REGS r{};
  r.h.ah = 0x02;
  r.h.bh = 0;
  r.h.dh = row;
  r.h.dl = column;
  int86(0x10, &r, &r);
}

// Waits for key "1" or "2"; "1" is polled first and so wins when both are down.
int choose() {
  for (;;) {
    if (keydown(2, 1)) return 1;
    if (keydown(2, 2)) return 2;
  }
}

void install(entryinfo *info) {
  // Without an entry (no room, or a damaged directory) there is nothing to
  // copy into and nothing to hand over: the device would go on and start
  // PIXVM with a block pointing nowhere; here the launcher stops.
  // An entry that could not grow takes what fits, as on the device.
  makeentry(AREA, entryname, gamechunk_size, info);
  if (info->size == 0) {
    setcursor(3, 3);
    conout("no room for lua. Exit");
    spinwait(2000);
    exit(2);
  }
  // one byte a call; putentry clips to the entry's data size
  for (uint32_t i = 0; i < gamechunk_size; i++) putentry(info, gamechunk + i, uint16_t(i), 1);
}

}  // namespace

int main(int argc, char **argv) {
  // The runtime is on the launcher's own drive: the first character of
  // argument 0. An empty argument 0 leaves the path empty, and the exec fails.
  char runtime[20] = "X:\\PIXVM.EXE";
  if (argc > 0 && argv[0] != nullptr) runtime[0] = argv[0][0];

  clearpage(0);
  conout("1->charger dans la memoire\n");
  conout("2->deja charge\n");

  entryinfo info{};
  if (choose() == 1) {
    install(&info);
  } else if (findentry(AREA, entryname, &info) == -1) {
    setcursor(3, 3);
    conout("lua not found. Exit");
    spinwait(2000);
    return 1;
  }
  findentry(AREA, entryname, &info);
  uint8_t block[6];
  handover_block(info.seg, info.off, info.datasize, block);
  conout("execution:");

  char arg[HANDOVER_ARGLEN];
  handover_encode(block, arg);
  spinwait(100);

  char *args[] = {runtime, arg, nullptr};
  dosexec(runtime, args);
  return 0;  // PIXVM could not be started: silent
}
