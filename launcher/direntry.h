// direntry.h: the layout of one memory-directory entry, and the walk over an area's entries.
//
// An entry, at linear address p, in device memory:
//   p + 0          size: the whole entry, header and trailer included (word)
//   p + 2          area number
//   p + 3          name: 8 bytes, zero-ended when shorter
//   p + 11         area 1 only: extra name, 8 bytes
//   p + 19         area 1 only: two bytes nobody here reads or writes
//   p + 21 or 11   data: size - 24 (area 1) or size - 14 bytes
//   p + size - 3   trailer: a zero byte, then the size again (word)
// An area's entries lie packed from the area's address, sorted by name, and
// end at the first position whose area byte is not the area's number.
//
// Every reader of entries (the lookup, setentry, the launcher's and pixdev's
// installs, `pixdev dir`) takes sizes from here and steps through an area with
// entrywalk, which checks each entry's header against its trailer.
#pragma once

#include <cstdint>

constexpr uint16_t ENTRY_MINSIZE = 14;  // the smallest entry setentry makes
constexpr uint16_t ENTRY_AREAAT = 2;    // offset of the area byte
constexpr uint16_t ENTRY_NAMEAT = 3;    // offset of the name
constexpr uint16_t ENTRY_NAMELEN = 8;
constexpr uint16_t ENTRY_EXTNAMEAT = 11;  // area 1: offset of the extra name
constexpr uint16_t ENTRY_TRAILERLEN = 3;

// Bytes of header before the data: 21 in area 1, 11 elsewhere.
constexpr uint16_t entry_headerlen(uint8_t area) { return area == 1 ? 21 : 11; }

// Bytes an entry needs besides its data: 24 in area 1, 14 elsewhere.
constexpr uint16_t entry_overhead(uint8_t area) {
  return uint16_t(entry_headerlen(area) + ENTRY_TRAILERLEN);
}

// The data size of an entry of size bytes; 0 for an entry too small to have
// data (an area-1 entry of 14 to 24 bytes).
constexpr uint16_t entry_datasize(uint8_t area, uint16_t size) {
  return size > entry_overhead(area) ? uint16_t(size - entry_overhead(area)) : 0;
}

// The most data an entry of area can hold: its size is a 16-bit word.
constexpr uint32_t entry_maxdata(uint8_t area) { return 0xFFFFu - entry_overhead(area); }

// The size of an entry that holds n data bytes (n at most entry_maxdata).
constexpr uint16_t entry_sizefor(uint8_t area, uint32_t n) {
  return uint16_t(n + entry_overhead(area));
}

static_assert(entry_sizefor(1, 4404) == 4428, "the game chunk's entry");

// A walk over one area's entries. Each step reads the entry at `next`:
// its size, its area byte and its trailer. An entry is sound when its size
// is at least ENTRY_MINSIZE, it ends at or below `bound`, and its trailer
// repeats its size after a zero byte.
struct entrywalk {
  uint8_t area;
  uint32_t bound;      // no entry of the area may reach past this address
  uint32_t next;       // where the next step looks
  uint32_t at;         // the entry of the last step, or where the area ends
  uint16_t size;       // the size field of the entry at `at` (0 where the area ends)
  const char *damage;  // null, or what is wrong with the entry at `at`
};

enum : int { WALK_END = 0, WALK_ENTRY = 1, WALK_STOP = -1 };

// Starts a walk of area's entries at linear address start.
void entrywalk_begin(entrywalk *w, uint8_t area, uint32_t start, uint32_t bound);

// One step:
//  WALK_ENTRY  an entry at w->at of w->size bytes; w->damage is null, or
//              says what is wrong with its trailer (the walk can go on, by
//              the size field)
//  WALK_END    the area ends at w->at (no entry of the area starts there)
//  WALK_STOP   the entry at w->at is damaged so that no walk can step over
//              it (size below the minimum, or past the bound); w->damage says so
// After WALK_END or WALK_STOP every further step gives the same answer.
int entrywalk_step(entrywalk *w);

// The 8 name bytes of the entry at lin, zero-ended, in out.
void entry_name(uint32_t lin, char out[ENTRY_NAMELEN + 1]);
