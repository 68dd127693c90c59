// dirfix.cpp: rendering directory fixtures into a scratch device image.
#include "tests/launcher/dirfix.h"

#include "launcher/memdir.h"
#include "platform/plat.h"
#include "tests/support/testsupport.h"

#include <cstring>

namespace {

// Byte 85, right after descriptor 16 (80 to 84), is the marker, so descriptors from 17 on lie one
// byte further: 17 is at 86, 19 at 96.
int descoff(int n) { return 5 * n + (n > 16 ? 1 : 0); }

// Address 0x32007 is stored as W = 0x2007 and B = 0x30, and reads back as 0x30 * 4096 + 0x2007.
void putdesc(std::vector<uint8_t> &m, uint32_t table, int n, uint32_t addr, uint16_t count) {
  uint32_t p = table + uint32_t(descoff(n));
  m[p] = uint8_t(addr);
  m[p + 1] = uint8_t(addr >> 8);
  m[p + 2] = uint8_t((addr >> 16) << 4);  // B carries the 64 KiB part
  m[p + 3] = uint8_t(count);
  m[p + 4] = uint8_t(count >> 8);
}

void putle16(std::vector<uint8_t> &m, uint32_t p, uint16_t v) {
  m[p] = uint8_t(v);
  m[p + 1] = uint8_t(v >> 8);
}

}  // namespace

void fix_image() {
  static bool opened = false;
  if (opened) return;
  opened = true;
  scratchimage();
  plat_toolmode();
  plat_mem();
}

std::vector<uint8_t> fix_name8(const std::string &name) {
  std::vector<uint8_t> n(8, 0);
  for (size_t i = 0; i < 8 && i < name.size(); i++) n[i] = uint8_t(name[i]);
  return n;
}

uint32_t fix_table(const fixdir &d) { return (uint32_t(d.base) + 0x1D2) * 16; }
uint32_t fix_first(const fixdir &d) { return fix_table(d); }
uint32_t fix_last(const fixdir &d) { return d.limit + 64; }

// Area 16 gives the sum over areas 1 to 15, which is the first free byte.
uint32_t fix_areaaddr(const fixdir &d, int area) {
  uint32_t p = d.start;
  for (int k = 1; k < area && k <= 15; k++)
    for (const fixentry &e : d.areas[k]) p += e.size;
  return p;
}

void fix_render(const fixdir &d, std::vector<uint8_t> &m) {
  uint32_t table = fix_table(d);
  putle16(m, 0x4E0, d.base);
  for (uint32_t p = table; p < d.start; p++) m[p] = 0xCC;  // table and the gap after it
  // The 101 bytes end with descriptor 19, the last one, at 96 to 100.
  for (uint32_t p = table; p < table + 101; p++) m[p] = 0;
  m[table + 85] = 0x5A;

  uint32_t p = d.start;
  for (int k = 1; k <= 15; k++) {
    putdesc(m, table, k, p, uint16_t(d.areas[k].size()));
    for (const fixentry &e : d.areas[k]) {
      std::vector<uint8_t> body = e.body;
      if (body.empty()) body = fix_name8(e.name);
      // The 6 bytes outside the body are the size word and area byte in front, then a zero byte
      // and the size again behind. Size 14 therefore leaves just the 8 name bytes.
      body.resize(size_t(e.size) - 6, 0);
      putle16(m, p, e.size);
      m[p + 2] = uint8_t(k);
      std::memcpy(&m[p + 3], body.data(), body.size());
      m[p + e.size - 3] = 0;
      putle16(m, p + e.size - 2, e.size);
      p += e.size;
    }
  }
  // Here p is the first free byte, so p - 1 is the last one in use.
  putdesc(m, table, 16, p, 0);
  putdesc(m, table, 17, p - 1, 0);
  putdesc(m, table, 18, fix_areaaddr(d, 3), 0);
  putdesc(m, table, 19, d.limit, 0);
  for (; p <= d.limit; p++) m[p] = 0;
  for (; p <= fix_last(d); p++) m[p] = 0xEE;  // beyond the directory's memory
}

// dirforget must come after the copy, because the directory code keeps a base once read and would
// go on using an earlier fixture's table.
void fix_install(const fixdir &d) {
  fix_image();
  std::vector<uint8_t> m(fix_mem(), fix_mem() + 0x100000);
  fix_render(d, m);
  std::memcpy(fix_mem(), m.data(), m.size());
  dirforget();
}

uint8_t *fix_mem() {
  fix_image();
  return plat_mem();
}

uint16_t fix_word(uint32_t lin) { return uint16_t(fix_mem()[lin] | fix_mem()[lin + 1] << 8); }

void fix_setword(uint32_t lin, uint16_t v) {
  fix_mem()[lin] = uint8_t(v);
  fix_mem()[lin + 1] = uint8_t(v >> 8);
}

// Reads live memory, so it shows changes made since the install; d gives just the table's place.
uint32_t fix_desc(const fixdir &d, int n) {
  uint32_t p = fix_table(d) + uint32_t(descoff(n));
  return uint32_t(fix_mem()[p + 2]) * 4096 + fix_word(p);
}

std::vector<uint8_t> fix_snapshot(uint32_t first, uint32_t last) {
  return std::vector<uint8_t>(fix_mem() + first, fix_mem() + last + 1);
}
