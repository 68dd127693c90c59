// dirfix.h: memory-directory fixtures for the launcher's tests.
//
// A directory is described as plain data (areas of named entries) and
// rendered byte by byte into device memory by code of its own, so that the
// tests compare the directory code's work with an independent picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct fixentry {
  std::string name;           // as given; stored over at most 8 bytes
  uint16_t size;              // whole entry
  std::vector<uint8_t> body;  // bytes 3 to size - 4: name bytes first; empty = zeros
};

struct fixdir {
  uint16_t base = 0x3000;           // directory base paragraph: table at 0x31D20
  uint32_t start = 0x32000;         // first area's address
  uint32_t limit = 0x3A000;         // descriptor 19
  std::vector<fixentry> areas[16];  // index 1 to 15, each sorted by name
};

// Opens a scratch device image (once per process) in tool mode.
void fix_image();

// The 8 stored name bytes of a name.
std::vector<uint8_t> fix_name8(const std::string &name);

// Writes d into a copy of device memory, mem (1 MiB): the base word, the
// area table (a marker byte at table offset 85), the entries, zeros up to the
// limit, and marker bytes around it. Entries' bodies are completed to their
// size (name first, zeros after).
void fix_render(const fixdir &d, std::vector<uint8_t> &mem);

// Renders d into the device and makes the directory code forget its base.
void fix_install(const fixdir &d);

// The span of device memory fix_render writes: [first, last].
uint32_t fix_first(const fixdir &d);
uint32_t fix_last(const fixdir &d);

// Where area k's first entry lies in d, and the linear address of entry i.
uint32_t fix_areaaddr(const fixdir &d, int area);

// Offset of the table itself, linear.
uint32_t fix_table(const fixdir &d);

// Device memory, for reads and writes by the tests.
uint8_t *fix_mem();
uint16_t fix_word(uint32_t lin);
void fix_setword(uint32_t lin, uint16_t v);

// Descriptor n's linear address as the table holds it (B * 4096 + W).
uint32_t fix_desc(const fixdir &d, int n);

// A copy of the device memory from first to last, for "nothing changed".
std::vector<uint8_t> fix_snapshot(uint32_t first, uint32_t last);
