// setentry against a plain model of the directory: seeded random creates,
// resizes and deletes, and after every call the whole directory's memory
// compared with the model's rendering (entries packed and sorted, counts,
// trailers, zeroed free memory, descriptors 16 to 19, refused calls leaving
// every byte as it was).
#include "launcher/memdir.h"
#include "tests/launcher/dirfix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace {

// Holds each area's entries in order and no addresses; these are summed up from the sizes, so an
// edit to a list shifts all that follows.
struct model {
  fixdir d;

  uint32_t freestart() const { return fix_areaaddr(d, 16); }

  int find(int area, const std::string &name) const {
    auto key = fix_name8(name);
    for (size_t i = 0; i < d.areas[area].size(); i++)
      if (d.areas[area][i].body.size() >= 8 &&
          std::equal(key.begin(), key.end(), d.areas[area][i].body.begin()))
        return int(i);
    return -1;
  }

  // What setentry should answer, and the directory after it.
  int16_t set(int area, const std::string &name, uint16_t size, int16_t mode) {
    // Mode 3 deletes, so its size is not looked at. This test comes before the one for area 0,
    // which otherwise answers 0 and changes nothing.
    if ((mode != 3 && size < 14) || name.empty() || area > 15) return -1;
    if (area == 0) return 0;
    std::vector<fixentry> &a = d.areas[area];
    int at = find(area, name);
    if (mode == 3) {
      if (at < 0) return -1;
      a.erase(a.begin() + at);
      return 0;
    }
    if (at >= 0 && mode == 0) return -1;
    int32_t old = at >= 0 ? a[size_t(at)].size : 0;
    // An unchanged size ends here, before the room check, and keeps the data bytes. A new entry
    // has old 0 and size at least 14, so it goes on.
    if (old == size) return 0;
    // Signed 64-bit arithmetic lets a shrinking entry give a negative difference. Ending exactly
    // at the limit is still allowed.
    if (int64_t(freestart()) + size - old > d.limit) return -2;
    if (at >= 0) {
      a[size_t(at)].size = size;
      // Six bytes lie outside the body: size and area in front, the trailer behind. Size 14 thus
      // leaves just the 8 name bytes.
      a[size_t(at)].body.resize(size_t(size) - 6, 0);
      return 0;
    }
    fixentry e{name, size, fix_name8(name)};
    e.body.resize(size_t(size) - 6, 0);
    auto pos = std::lower_bound(a.begin(), a.end(), e, [](const fixentry &x, const fixentry &y) {
      // memcmp orders bytes as unsigned, so "\xE9" sorts after "Z" (0x5A) even where char is
      // signed.
      return std::memcmp(x.body.data(), y.body.data(), 8) < 0;
    });
    a.insert(pos, e);
    return 0;
  }

  uint32_t entryaddr(int area, int i) const {
    uint32_t p = fix_areaaddr(d, area);
    for (int k = 0; k < i; k++) p += d.areas[area][size_t(k)].size;
    return p;
  }
};

const char *const names[] = {"A",  "AB",       "ABC",       "LUA",        "LUA2",
                             "LU", "Z",        "\xE9",      "\xE9t\xE9",  "M",
                             "MN", "ABCDEFGH", "ABCDEFGHX", "ZZZZZZZZZZ", ""};

TEST(MemdirModel, RandomEditsKeepTheDirectoryAsTheModelSays) {
  const uint32_t seed = 20261222;
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };

  model m;
  m.d.start = 0x3F800;  // areas cross 0x40000, so addresses carry into B
  m.d.limit = m.d.start + 24000;
  fix_install(m.d);
  std::vector<uint8_t> want(fix_mem(), fix_mem() + 0x100000);
  const uint32_t first = fix_first(m.d), last = fix_last(m.d);
  int results[3] = {0, 0, 0};

  for (int step = 0; step < 4000; step++) {
    // One pick in ten draws 0 to 17, reaching area 0 and the refused 16 and 17. The others fall on
    // 1, 2, 4, 5, 7, 8, 10 and 11, few enough for names to meet again.
    int area = pick(10) == 0 ? int(pick(18)) : 1 + int(pick(4)) * 3 + int(pick(2));
    const char *name = names[pick(std::size(names))];
    const int16_t modes[] = {0, 2, 3, 5};
    int16_t mode = modes[pick(4)];
    uint16_t size;
    // Sizes are 0 to 15 around the minimum of 14, 2000 to 13999 to use up the 24000 bytes, or
    // mostly 14 to 513.
    switch (pick(8)) {
      case 0:
        size = uint16_t(pick(16));
        break;
      case 1:
        size = uint16_t(2000 + pick(12000));
        break;
      default:
        size = uint16_t(14 + pick(500));
        break;
    }

    int16_t expect = m.set(area, name, size, mode);
    int16_t got = setentry(uint8_t(area), name, size, mode);
    ASSERT_EQ(got, expect) << "step " << step << " seed " << seed << ": setentry(" << area << ", \""
                           << name << "\", " << size << ", " << mode << ")";
    results[-expect]++;

    // fill some data bytes of the entry just made, so later moves show
    int at = area >= 1 && area <= 15 && name[0] ? m.find(area, name) : -1;
    // The same bytes go into model and memory. Starting at body byte 8 spares the name, and so the
    // sort order: size 20 has a 14-byte body, so i is 8 to 13 and the trailer at p + 17 stays
    // intact.
    if (expect == 0 && at >= 0 && mode != 3) {
      fixentry &e = m.d.areas[area][size_t(at)];
      uint32_t p = m.entryaddr(area, at);
      for (int k = 0; k < 4 && e.body.size() > 8; k++) {
        size_t i = 8 + pick(uint32_t(e.body.size() - 8));
        e.body[i] = uint8_t(rng());
        fix_mem()[p + 3 + i] = e.body[i];
      }
    }

    fix_render(m.d, want);
    if (std::memcmp(want.data() + first, fix_mem() + first, last - first + 1) != 0) {
      // The memcmp above found a difference, so this search needs no bound.
      uint32_t p = first;
      while (want[p] == fix_mem()[p]) p++;
      FAIL() << "step " << step << " seed " << seed << ": memory differs first at 0x" << std::hex
             << p;
    }
    ASSERT_EQ(dircheck(), 0) << "step " << step;
    // The last name, the empty one, is left out of the probes.
    const char *probe = names[pick(std::size(names) - 1)];
    int parea = 1 + int(pick(15));
    int pi = m.find(parea, probe);
    ASSERT_EQ(findentry(uint8_t(parea), probe, nullptr), pi >= 0 ? 1 : 0) << "step " << step;
  }
  // the walk covered every outcome, many times
  EXPECT_GT(results[0], 1000);
  EXPECT_GT(results[1], 500);
  EXPECT_GT(results[2], 50);
}

}  // namespace
