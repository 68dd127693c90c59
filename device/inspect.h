// inspect.h: the inspector's record, the device's state as a panel or a
// dump shows it.
//
// One plain record holds what the inspector shows: device time, the drawing
// and grey modes, the display start, the contrast, the script heap, the
// five sprite slots, the key matrix, the six display pages and the frames a
// second. Most of it is in the image; inspect_fromimage fills that part. The
// drawing mode, the heap and the slots live in the running program alone
// (PIXVM's own variables and its script heap): the program sends them over
// the host channel when they change (pixdev/inspector.h keeps the latest),
// and gives them directly to the device's tick for a dump. Until they are
// known, `known` is false and they read as direct mode, zeros and empty
// slots.
#pragma once

#include <cstdint>
#include <string>

#include "device/image.h"

constexpr int INSPECT_PAGES = 6;
constexpr int INSPECT_PAGESIZE = 1024;
constexpr int INSPECT_SLOTS = 5;
constexpr int INSPECT_ROWS = 16;  // key matrix rows 0 to 15
constexpr int INSPECT_COLS = 6;   // and columns 1 to 6

enum : uint8_t { INSPECT_DIRECT = 0, INSPECT_BUFFERED = 1 };

// A sprite slot: the bytes of the sprite string it holds. The bytes belong
// to whoever filled the record (pixdev's channel reader, the program at a
// dump) and hold until it fills the record again. A slot's string travels
// whole up to INSPECT_SLOTMAX bytes; a longer one (far beyond any picture
// of the panel's size) arrives cut there, with `len` its true length.
constexpr uint32_t INSPECT_SLOTMAX = 60000;
struct inspectslot {
  const uint8_t *bytes;  // null: the slot is empty
  uint32_t n;            // bytes at `bytes`
  uint32_t len;          // the string's length in the program (n < len: cut on the way)
};

struct inspectrec {
  // From the image (inspect_fromimage):
  uint64_t ms;                   // device time, ms since the run started
  bool grey;                     // the panel is in grey mode (the port settings' row layout)
  uint16_t start;                // display start: low 16 bits of the address the panel reads
  int8_t startpage;              // the display page (0 to 5) starting there; -1 none
  uint8_t contrast;              // the contrast byte (0x12 to 0x3E; level = (byte - 0x12) / 2)
  uint8_t keyrow[INSPECT_ROWS];  // keys down in each row: column c is bit 7 - c
  // The six 1024-byte display pages at 0x1A200 + 1024 k (even pages are
  // the screen planes, odd pages the back planes): pointers into the image
  // itself, so they show the pages as they are now and change as the
  // device draws; copy them to keep a moment.
  const uint8_t *page[INSPECT_PAGES];
  // Frames a second: ticks of the last device second (64 ticks) at which
  // the picture in screen planes 0 to 2 changed from the tick before, as
  // the device's own tick counts them while the image's `inspect` flag is
  // set (0 until then). A game that redraws at every tick shows 64, a
  // still picture 0; it is the same in virtual and real time, and in real
  // time at speed 1 a device second is a wall second.
  uint32_t fps;

  // From the running program, once it has said them (known):
  bool known;     // false: not said yet, or the program has none (the launcher)
  uint8_t mode;   // INSPECT_DIRECT or INSPECT_BUFFERED (the drawing mode)
  uint32_t room;  // heap room: bytes the script heap can still grow by (as g.misc(1) says)
  uint32_t used;  // heap used: bytes in live blocks
  uint32_t peak;  // heap peak: the highest the heap's top has reached since the start
                  // (all three in the device's bytes, of 49152)
  inspectslot slot[INSPECT_SLOTS];  // slots 1 to 5 at [0] to [4]
};

// Fills the image's part of r from the device's memory and hardware page,
// as they are now; the program's part is left as it was.
void inspect_fromimage(const uint8_t *mem, const hwpage *hw, inspectrec *r);

// Whether the key at row (0 to 15), column col (1 to 6) is down in r; any
// other position is no key.
bool inspect_keydown(const inspectrec *r, int row, int col);

// The contrast level (0 to 22) of r's contrast byte.
inline int inspect_level(const inspectrec *r) { return (r->contrast - CONTRAST_MIN) / 2; }

// The JSON text of r, one object with a newline after it: ms, mode, grey,
// start, startpage, contrast, heap (null when not known), slots, keys,
// pages, fps (docs/pixdev.md gives the schema).
std::string inspect_json(const inspectrec *r);

// The device's tick, while hw->inspect is set: shifts into hw->frames a 1
// when screen planes 0 to 2 differ from the tick before (kept in the page,
// so a program's exec does not count one), else a 0.
void inspect_tick(const uint8_t *mem, hwpage *hw);
