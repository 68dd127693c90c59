// memdir.h: the memory directory, the device's named blocks of memory.
//
// The directory lives in ordinary device memory and outlives every program.
// Its base paragraph is the word at 0x004E:0000; the area table starts at
// segment base + 0x1D2 and holds 20 descriptors of 5 bytes: address offset W
// (word), address high byte B (the address is (B * 256):W, linear
// B * 4096 + W) and, for areas 1 to 15, the entry count (word). Descriptors
// 0 to 16 lie at 5 * n, 17 to 19 at 5 * n + 1. Descriptor 16 follows area 15,
// 17 is the last byte in use, 18 copies descriptor 3 after every change and
// 19 is the highest address the first free byte may take.
//
// Each area's entries lie packed from the area's address, sorted by name;
// launcher/direntry.h gives an entry's layout and the walk over them.
//
// Plain functions over device memory; the only state kept is the base.
#pragma once

#include <cstdint>

#include "launcher/direntry.h"
#include "platform/dos.h"

// What findentry reports about an entry, in the device's field order.
struct entryinfo {
  uint16_t area;      // area number searched
  uint16_t off;       // entry address, normalised: offset 0 to 15,
  uint16_t seg;       //   then segment
  uint16_t dataoff;   // entry offset + 21 (area 1) or + 11: data at seg:dataoff
  uint16_t size;      // the entry's size field
  uint16_t datasize;  // size - 24 (area 1) or size - 14
  char name[9];       // the 8 name bytes and a zero byte
  char extname[9];    // area 1: the extra name; other areas: zeros
};

// setentry modes; any value other than these two is "create or resize".
enum : int16_t { SET_CREATE = 0, SET_RESIZE = 2, SET_DELETE = 3 };

uint32_t tolinear(farptr p);  // segment * 16 + offset
farptr tofar(uint32_t lin);   // normalised: offset 0 to 15

// The address of descriptor number (0 to 19) as a normalised far pointer;
// 0000:0000 for a number above 19.
farptr areastart(unsigned number);

// Looks the entry name up in area. With info: the entry's size and info
// filled when found, else -1 and info untouched. With a null info: 1 or 0.
int32_t findentry(uint8_t area, const char *name, entryinfo *info);

// Gives the entry name of area room for exactly n data bytes, the way the
// launcher installs: created (mode SET_CREATE) when absent, else resized
// (SET_RESIZE). Returns setentry's result (-1 also for n above what an
// entry holds). Then info describes the entry whenever it exists, also
// after a refusal (an entry that could not grow keeps its old size), and
// info->size is 0 when there is none.
int16_t makeentry(uint8_t area, const char *name, uint32_t n, entryinfo *info);

// Copies count bytes from the program's own memory to data byte position of
// the entry info describes, clipped to its data size. Bytes written.
uint16_t putentry(const entryinfo *info, const uint8_t *source, uint16_t position, uint16_t count);

// Copies count bytes (at most 65520) between two far pointers, word by word
// and the odd byte on its own; descending copies from the top down.
void blockmove(farptr source, farptr destination, uint16_t count, int descending);

// Creates, resizes or deletes the entry name of area (see the modes above);
// size is the whole entry. 0 done or nothing to do, -1 refused (also on a
// directory that dircheck finds damaged anywhere), -2 no room. A refused
// call changes nothing.
int16_t setentry(uint8_t area, const char *name, uint16_t size, int16_t mode);

// Moves length bytes; overlapping ranges are safe either way.
void farmove(farptr source, farptr destination, uint32_t length);

// Writes count bytes (at most 65520) of the pattern value from p upward, or
// ending just below p when downward is set.
void farfill(farptr p, uint16_t count, uint16_t value, int downward);

// The kept directory base: read from 0x004E:0000 at first use and read again
// while it is 0. dirforget drops it, for a program that switches images.
uint16_t dirbase();
void dirforget();

// Begins a walk (direntry.h) of area's entries from its address, bounded
// as dirscan bounds it: by the first free byte, or by the limit when the
// area table itself is damaged. 0, or -1 when area is not 1 to 15 or its
// address lies outside the directory (nothing to walk).
int16_t areabegin(uint8_t area, entrywalk *w);

// A piece of damage found by dirscan.
struct dirfault {
  uint8_t area;   // the area it lies in, 1 to 15; 0 for the area table
  uint32_t at;    // linear address where the damage begins
  char name[9];   // the damaged entry's 8 name bytes, zero-ended; "" when the
                  // damage is not an entry's (an address, an end, a count)
  char what[96];  // what is wrong, one phrase
};

// Checks the whole directory: the area table (first free byte within the
// limit, at descriptor 16), each area's address, each entry's size and
// trailer, each area's end (where the next area begins) and each area's
// entry count. Stores the first room findings in out (may be null) and
// returns how many there are: 0 for a sound directory.
int32_t dirscan(dirfault *out, uint32_t room);

// 0 for a sound directory (dirscan finds nothing), else -1.
int16_t dircheck();
