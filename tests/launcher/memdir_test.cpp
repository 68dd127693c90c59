// The memory directory against fixtures rendered by the tests themselves:
// address helpers, lookup, data copy, block moves and fills, and every
// way setentry creates, resizes, deletes and refuses.
#include "launcher/memdir.h"
#include "tests/launcher/dirfix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Bodies with recognisable content, so that a move to the wrong place shows.
std::vector<uint8_t> body(const std::string &name, uint16_t size, uint8_t seed) {
  // The body is size - 6 bytes long: for size 100, 8 name bytes and 86 bytes that depend on the
  // seed. At size 14 the loop adds nothing and the name is the whole body.
  std::vector<uint8_t> b = fix_name8(name);
  for (size_t i = 8; i < size_t(size) - 6; i++) b.push_back(uint8_t(seed + 7 * i));
  return b;
}

fixentry ent(const std::string &name, uint16_t size, uint8_t seed = 1) {
  return fixentry{name, size, body(name, size, seed)};
}

// Area 1 starts at an odd address so that pointers need normalising.
fixdir sample() {
  // The entries lie end to end: ABC at 0x32007, MMM at 0x3206B, X at 0x32133, Q at 0x32165, and
  // the first free byte is 0x32183. Many expected addresses and sizes below rest on this layout.
  fixdir d;
  d.start = 0x32007;
  d.areas[1] = {ent("ABC", 100, 3), ent("MMM", 200, 5)};
  d.areas[2] = {ent("X", 50, 9)};
  d.areas[5] = {ent("Q", 30, 11)};
  return d;
}

// Bytes taken by the entries, found as the distance from the start to the first free byte; 380 for
// sample().
uint32_t used(const fixdir &d) { return fix_areaaddr(d, 16) - d.start; }

// Compares live memory with a fresh rendering of want, from the table to the markers beyond the
// limit. Stale bytes left in freed space, a wrong descriptor or a write past the limit therefore
// show up as well as wrong entries.
void expect_as(const fixdir &want) {
  std::vector<uint8_t> m(fix_mem(), fix_mem() + 0x100000);
  fix_render(want, m);
  uint32_t first = fix_first(want), last = fix_last(want);
  for (uint32_t p = first; p <= last; p++)
    if (m[p] != fix_mem()[p]) {
      ADD_FAILURE() << std::hex << "first difference at 0x" << p << ": want 0x" << int(m[p])
                    << ", have 0x" << int(fix_mem()[p]);
      // One difference is enough: a block moved by a single byte would otherwise report hundreds.
      return;
    }
}

// ---- address helpers ------------------------------------------------------

TEST(MemdirAddress, LinearAndNormalised) {
  EXPECT_EQ(tolinear(MK_FP(0x2123, 0x0004)), 0x21234u);
  EXPECT_EQ(tolinear(MK_FP(0x2000, 0x1234)), 0x21234u);
  // 0xFFFF0 + 0x10 is 0x100000, one past the first megabyte.
  EXPECT_EQ(tolinear(MK_FP(0xFFFF, 0x0010)), 0x100000u);  // not wrapped: 32-bit
  EXPECT_EQ(tofar(0x21234), MK_FP(0x2123, 0x0004));
  EXPECT_EQ(tofar(0xFFFFF), MK_FP(0xFFFF, 0x000F));
  EXPECT_EQ(tofar(0), MK_FP(0, 0));
}

// Descriptors on both sides of the marker byte are overwritten by hand, so the offsets 80, 86 and
// 96 are checked without the fixture's own offset formula.
TEST(MemdirAddress, AreastartReadsEachDescriptorWhereItLies) {
  fixdir d = sample();
  fix_install(d);
  uint32_t t = fix_table(d);
  auto setdesc = [&](uint32_t off, uint16_t w, uint8_t b) {
    fix_setword(t + off, w);
    fix_mem()[t + off + 2] = b;
  };
  // 0x20 * 4096 + 0x1234 = 0x21234, which normalises to 2123:0004.
  setdesc(80, 0x1234, 0x20);  // descriptor 16
  setdesc(86, 0x0010, 0x40);  // descriptor 17, one byte past 5 * 17
  // The largest offset a normalised pointer can have: 0x9FFFF becomes 9FFF:000F.
  setdesc(96, 0xFFFF, 0x90);  // descriptor 19
  EXPECT_EQ(areastart(16), MK_FP(0x2123, 0x0004));
  EXPECT_EQ(areastart(17), MK_FP(0x4001, 0x0000));
  EXPECT_EQ(areastart(19), MK_FP(0x9FFF, 0x000F));
  EXPECT_EQ(areastart(1), tofar(0x32007));
  // Numbers past the last descriptor, 19, give a null far pointer.
  EXPECT_EQ(areastart(20), 0u);
  EXPECT_EQ(areastart(255), 0u);
}

TEST(MemdirAddress, BaseIsKeptOnceReadAndReadAgainWhileZero) {
  fixdir d = sample();
  fixdir moved = sample();  // a second directory clear of the first
  moved.base = 0x4000;
  moved.start = 0x42000;
  moved.limit = 0x4A000;
  fix_install(moved);
  // The copy is taken after moved is installed, so rendering d into it leaves both directories in
  // place. They span 0x31D20 to 0x3A040 and 0x41D20 to 0x4A040 and do not overlap.
  std::vector<uint8_t> m(fix_mem(), fix_mem() + 0x100000);
  fix_render(d, m);  // both tables in memory, base word points at d's
  std::memcpy(fix_mem(), m.data(), m.size());

  // Forgets the base that fix_install's users may have left, so that the zero written next is what
  // dirbase reads.
  dirforget();
  fix_setword(0x4E0, 0);
  EXPECT_EQ(dirbase(), 0);
  fix_setword(0x4E0, d.base);  // read again while the kept value is 0
  EXPECT_EQ(areastart(1), tofar(d.start));
  fix_setword(0x4E0, moved.base);  // kept: the change is not seen
  EXPECT_EQ(areastart(1), tofar(d.start));
  // Forgetting is what makes the changed base word take effect.
  dirforget();
  EXPECT_EQ(areastart(1), tofar(moved.start));
}

// ---- lookup -----------------------------------------------------------------

TEST(MemdirFind, NamesMatchOverEightCharacters) {
  fixdir d = sample();
  // "LUA" falls between these two and is a prefix of one, so a match on the shorter length would
  // wrongly succeed with either. Stored names are compared with their zero padding, up to 8 bytes.
  d.areas[1] = {ent("LU", 30), ent("LUA2", 40)};
  d.areas[3] = {ent("ABCDEFGH", 40), ent("ABCDEFGI", 40)};
  d.areas[4] = {ent("\xE9t\xE9", 20)};
  fix_install(d);
  struct {
    uint8_t area;
    const char *name;
    int32_t want;
  } cases[] = {
      {1, "LUA", -1},       {1, "LU", 30},         {1, "LUA2", 40},    {1, "L", -1},
      {3, "ABCDEFGH", 40},  {3, "ABCDEFGHIJ", 40}, {3, "ABCDEFG", -1}, {3, "ABCDEFGI", 40},
      {4, "\xE9t\xE9", 20}, {4, "\xE9t", -1},      {2, "X", 50},       {2, "LU", -1},
      {0, "LU", -1},        {6, "Q", -1},          {5, "Q", 30},
  };
  for (const auto &c : cases) {
    entryinfo info;
    EXPECT_EQ(findentry(c.area, c.name, &info), c.want) << int(c.area) << " " << c.name;
    // Without a record findentry answers 1 or 0; with one it returns the entry's size, or -1 when
    // the name is absent.
    EXPECT_EQ(findentry(c.area, c.name, nullptr), c.want > 0 ? 1 : 0)
        << int(c.area) << " " << c.name;
  }
}

TEST(MemdirFind, RecordDescribesTheEntry) {
  fixdir d = sample();
  // In area 1 the second name starts at body offset 8, directly after the 8 name bytes.
  std::vector<uint8_t> b = body("LUA", 4428, 0);
  const char extra[8] = "EXTRA";
  std::memcpy(&b[8], extra, 8);
  d.areas[1] = {ent("ABC", 100), fixentry{"LUA", 4428, b}};
  d.areas[2] = {ent("LUA", 60)};
  fix_install(d);
  uint32_t at = d.start + 100;  // 0x3206B

  entryinfo info;
  ASSERT_EQ(findentry(1, "LUA", &info), 4428);
  EXPECT_EQ(info.area, 1);
  EXPECT_EQ(info.seg, at >> 4);
  EXPECT_EQ(info.off, at & 15);
  // An area 1 entry has 21 bytes before its data and 3 after it, hence 4428 - 24 = 4404 below. At
  // offset 11 the data starts at 32, so dataoff may exceed 15 even though off may not.
  EXPECT_EQ(info.dataoff, (at & 15) + 21);
  EXPECT_EQ(info.size, 4428);
  EXPECT_EQ(info.datasize, 4404);
  EXPECT_STREQ(info.name, "LUA");
  EXPECT_STREQ(info.extname, "EXTRA");

  uint32_t at2 = fix_areaaddr(d, 2);
  // The fill shows which fields are really written: extname must come back as zeros, not as
  // left-over 0x55.
  std::memset(&info, 0x55, sizeof info);
  ASSERT_EQ(findentry(2, "LUA", &info), 60);
  EXPECT_EQ(info.area, 2);
  EXPECT_EQ(uint32_t(info.seg) * 16 + info.off, at2);
  EXPECT_LT(info.off, 16);
  // Outside area 1 there is no second name: 11 bytes before the data and 3 after it, so 60 - 14 =
  // 46.
  EXPECT_EQ(info.dataoff, info.off + 11);
  EXPECT_EQ(info.datasize, 46);
  EXPECT_EQ(std::string(info.extname, 9), std::string(9, '\0'));

  // A failed lookup must leave the caller's record as it was, which the comparison with a second
  // filled record proves.
  std::memset(&info, 0x55, sizeof info);
  EXPECT_EQ(findentry(1, "NONE", &info), -1);
  entryinfo untouched;
  std::memset(&untouched, 0x55, sizeof untouched);
  EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
}

// ---- putentry -------------------------------------------------------------

TEST(MemdirPut, CopiesIntoTheDataAndClipsAtItsEnd) {
  fixdir d = sample();
  // LUA has 40 - 24 = 16 data bytes, and TINY, at 20, is too small to have any. K in area 2 has 30
  // - 14 = 16, so 4 bytes at position 14 are cut to 2.
  d.areas[1] = {ent("LUA", 40), ent("TINY", 20)};
  d.areas[2] = {ent("K", 30)};
  const uint8_t src[20] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,
                           0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3};
  struct {
    const char *what;
    uint8_t area;
    const char *name;
    uint16_t pos, count, want;
  } cases[] = {
      {"whole data", 1, "LUA", 0, 16, 16},
      {"odd count inside", 1, "LUA", 3, 5, 5},
      {"one past the end", 1, "LUA", 10, 7, 6},
      {"at the end", 1, "LUA", 16, 1, 0},
      {"past the end", 1, "LUA", 17, 3, 0},
      {"16-bit sum wraps", 1, "LUA", 0xFFFF, 2, 0},
      {"area-1 entry below 24 bytes", 1, "TINY", 0, 1, 0},
      {"other area", 2, "K", 14, 4, 2},
  };
  for (const auto &c : cases) {
    // Installed again for each case, since the previous one may have written into the data.
    fix_install(d);
    entryinfo info;
    ASSERT_GT(findentry(c.area, c.name, &info), 0) << c.what;
    auto before = fix_snapshot(fix_first(d), fix_last(d));
    EXPECT_EQ(putentry(&info, src, c.pos, c.count), c.want) << c.what;
    auto after = fix_snapshot(fix_first(d), fix_last(d));
    // Index of the first data byte within the snapshots, not a device address.
    uint32_t data = uint32_t(info.seg) * 16 + info.dataoff - fix_first(d);
    // Walks the whole span rather than the data alone, so that a write before the data or over the
    // trailer is caught too.
    for (uint32_t i = 0; i < before.size(); i++) {
      bool written = i >= data + c.pos && i < data + c.pos + c.want;
      uint8_t want = written ? src[i - data - c.pos] : before[i];
      if (after[i] != want) {
        ADD_FAILURE() << c.what << ": byte " << i - data << " of the data";
        break;
      }
    }
  }
}

// ---- blockmove, farmove, farfill ------------------------------------------

TEST(MemdirMove, BlockmoveCopiesExactlyCountBytesEitherWay) {
  fix_image();
  // The window checked reaches 64 bytes to either side of src, enough for the largest move here
  // (shift 32, count 8) with untouched bytes around it.
  const uint32_t src = 0x50000, room = 64;
  struct {
    uint16_t count;
    int32_t shift;  // destination - source
    int descending;
  } cases[] = {
      {0, 32, 0}, {1, 32, 0}, {2, 32, 0},  {7, 32, 0}, {8, 32, 0}, {0, 32, 1},
      {1, 32, 1}, {2, 32, 1}, {7, 32, 1},  {8, 32, 1}, {9, -1, 0}, {9, -2, 0},
      {10, 1, 1}, {9, 2, 1},  {13, -5, 0}, {13, 5, 1},
  };
  for (const auto &c : cases) {
    uint8_t *m = fix_mem();
    for (uint32_t i = 0; i < 2 * room; i++) m[src - room + i] = uint8_t(0x40 + i);
    std::vector<uint8_t> want(m + src - room, m + src + room);
    // memmove copes with overlap in either direction, so it gives the right answer whatever the
    // copying order. The overlapping cases copy upwards in memory with descending set and
    // downwards without it.
    std::memmove(&want[size_t(room + c.shift)], &want[room], c.count);
    uint32_t dst = uint32_t(int32_t(src) + c.shift);
    // Both pointers name the lowest byte of their block, even when the copy runs descending.
    blockmove(tofar(src), tofar(dst), c.count, c.descending);
    EXPECT_EQ(std::vector<uint8_t>(m + src - room, m + src + room), want)
        << "count " << c.count << " shift " << c.shift << " descending " << c.descending;
  }
}

TEST(MemdirMove, FarmoveOverlapsAcrossSegmentsBothWays) {
  fix_image();
  // 200000 bytes cover more than three 64 KiB segments, so no single offset can reach the whole
  // block.
  const uint32_t at = 0x40003, length = 200000, room = 32;
  for (int32_t shift : {10, -10, 65536, -1}) {
    uint8_t *m = fix_mem();
    uint32_t lo = at - room, hi = at + length + room;
    for (uint32_t p = lo; p < hi; p++) m[p] = uint8_t(p * 13 + (p >> 8));
    // The extra 65536 bytes make room for the largest shift; the block then ends below 1 MiB, at
    // 0x80D43.
    std::vector<uint8_t> want(m + lo, m + hi + 65536);
    std::memmove(&want[size_t(int64_t(room) + shift)], &want[room], length);
    farmove(tofar(at), tofar(uint32_t(int32_t(at) + shift)), length);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), m + lo)) << "shift " << shift;
  }
}

// The expected pattern starts with the low byte 0xAA at the lowest address written, in both
// directions, so 5 bytes read AA BB AA BB AA.
TEST(MemdirMove, FarfillWritesThePatternAndEndsOddCountsWithItsLowByte) {
  fix_image();
  const uint32_t p = 0x60005;
  struct {
    uint32_t count;  // as passed
    int downward;
    // Unsigned wrap-around is intended: uint32_t(-5) added to p gives p - 5, so a downward fill
    // covers the bytes below p and not p itself. In the last case 65535 is passed but 65520 bytes
    // are expected.
    uint32_t from, n;  // what is written, relative to p
  } cases[] = {
      {0, 0, 0, 0},
      {1, 0, 0, 1},
      {7, 0, 0, 7},
      {8, 0, 0, 8},
      {5, 1, uint32_t(-5), 5},
      {6, 1, uint32_t(-6), 6},
      {65535, 0, 0, 65520},
  };
  for (const auto &c : cases) {
    uint8_t *m = fix_mem();
    // Clears 0x100 bytes below p and 0x10100 from p on, so that a fill running on past its end,
    // even by the full 16-bit count, shows against 0x11.
    std::memset(m + p - 0x100, 0x11, 0x10200);
    farfill(tofar(p), uint16_t(c.count), 0xBBAA, c.downward);
    uint32_t first = p + c.from;
    for (uint32_t q = p - 0x100; q < p + 0x10100; q++) {
      uint8_t want = 0x11;
      if (q >= first && q < first + c.n) want = (q - first) % 2 == 0 ? 0xAA : 0xBB;
      if (m[q] != want) {
        ADD_FAILURE() << "count " << c.count << " downward " << c.downward << ": byte at p"
                      << int64_t(q) - int64_t(p);
        break;
      }
    }
  }
}

// ---- setentry -----------------------------------------------------------------

struct editcase {
  const char *what;
  uint8_t area;
  const char *name;
  uint16_t size;
  // 0 creates and refuses an existing name, 2 resizes or creates, 3 deletes, and another value
  // such as 7 creates.
  int16_t mode;
  // 0 is success, -1 a refusal, and -2 means the entry would not fit below the limit.
  int16_t want;
  std::function<void(fixdir &)> change;  // what the directory becomes
};

// The caller picks the index that keeps the area sorted by name; nothing here sorts.
void insert(fixdir &d, int area, size_t at, fixentry e) {
  d.areas[area].insert(d.areas[area].begin() + long(at), e);
}

// Growth adds zeros at the end and shrinking cuts the end off; the bytes kept stay the same, as
// setentry must leave them.
void resize(fixentry &e, uint16_t size) {
  e.size = size;
  e.body.resize(size_t(size) - 6, 0);
}

// For cases that must leave the directory untouched: the refusals, a resize to the same size, and
// area 0, which returns 0 without creating anything.
void nothing(fixdir &) {}

TEST(MemdirSet, CreatesResizesDeletesAndRefuses) {
  const editcase cases[] = {
      {"create sorted between", 1, "LUA", 4428, 0, 0,
       [](fixdir &d) {
         // The empty body renders as the name and zeros, so a new entry's data must come out
         // zeroed. LUA goes between ABC and MMM, and everything from MMM on moves up by 4428.
         insert(d, 1, 1, fixentry{"LUA", 4428, {}});
       }},
      {"create first", 1, "A", 14, 0, 0,
       [](fixdir &d) {
         insert(d, 1, 0, fixentry{"A", 14, {}});
       }},
      {"create last, high byte sorts above letters", 1, "\xE9", 30, 0, 0,
       [](fixdir &d) {
         // Names sort as unsigned bytes: 0xE9 is 233 and follows 'M' (77). Compared as signed
         // characters it would come first.
         insert(d, 1, 2, fixentry{"\xE9", 30, {}});
       }},
      {"create in an empty area", 3, "E", 20, 0, 0,
       [](fixdir &d) {
         // An empty area still has an address: E goes to 0x32165, where area 2 ends, and Q moves
         // up by 20.
         insert(d, 3, 0, fixentry{"E", 20, {}});
       }},
      {"create in the last area", 15, "Z", 16, 0, 0,
       [](fixdir &d) {
         // No entry lies behind this one, so nothing moves, but the free-space descriptors 16 and
         // 17 must still advance.
         insert(d, 15, 0, fixentry{"Z", 16, {}});
       }},
      {"long name keeps 8 bytes", 2, "ABCDEFGHIJ", 40, 0, 0,
       [](fixdir &d) {
         insert(d, 2, 0, fixentry{"ABCDEFGHIJ", 40, {}});
       }},
      {"mode 2 creates", 1, "B", 20, 2, 0,
       [](fixdir &d) {
         insert(d, 1, 1, fixentry{"B", 20, {}});
       }},
      {"another mode creates", 1, "B", 20, 7, 0,
       [](fixdir &d) {
         insert(d, 1, 1, fixentry{"B", 20, {}});
       }},
      {"create an existing name", 1, "ABC", 4428, 0, -1, nothing},
      {"same size", 1, "ABC", 100, 2, 0, nothing},
      {"shrink", 1, "MMM", 150, 2, 0, [](fixdir &d) { resize(d.areas[1][1], 150); }},
      {"grow", 1, "ABC", 400, 2, 0, [](fixdir &d) { resize(d.areas[1][0], 400); }},
      {"shrink to 14", 5, "Q", 14, 2, 0, [](fixdir &d) { resize(d.areas[5][0], 14); }},
      {"delete", 1, "ABC", 999, 3, 0, [](fixdir &d) { d.areas[1].erase(d.areas[1].begin()); }},
      {"delete the last of an area", 2, "X", 0, 3, 0, [](fixdir &d) { d.areas[2].clear(); }},
      {"delete an absent name", 1, "NOPE", 0, 3, -1, nothing},
      {"delete in an empty area", 4, "NOPE", 0, 3, -1, nothing},
      {"size 13 create", 1, "NEW", 13, 0, -1, nothing},
      {"size 13 resize", 1, "ABC", 13, 2, -1, nothing},
      {"size 14 create", 1, "NEW", 14, 0, 0,
       [](fixdir &d) {
         // 14 is the smallest size accepted: 6 bytes of framing and 8 of name. The two cases above
         // show 13 refused.
         insert(d, 1, 2, fixentry{"NEW", 14, {}});
       }},
      {"area 16", 16, "NEW", 100, 0, -1, nothing},
      {"area 255", 255, "NEW", 100, 0, -1, nothing},
      {"area 0", 0, "NEW", 100, 0, 0, nothing},
      {"empty name", 1, "", 100, 0, -1, nothing},
  };
  for (const editcase &c : cases) {
    fixdir d = sample();
    fix_install(d);
    EXPECT_EQ(setentry(c.area, c.name, c.size, c.mode), c.want) << c.what;
    // The edit is applied to the plain description only now, after the device was changed, so the
    // expected picture does not depend on setentry.
    c.change(d);
    SCOPED_TRACE(c.what);
    expect_as(d);
  }
}

// For sample() the room is 0x3A000 - 0x32183 = 32381 bytes. An entry of that size ends right at
// the limit and is accepted; 32382 gives -2 and must change nothing.
TEST(MemdirSet, GrowthUpToTheLimitExactlyAndOneByteOver) {
  for (int over : {0, 1}) {
    fixdir d = sample();
    uint16_t room = uint16_t(d.limit - (d.start + used(d)));
    fix_install(d);
    uint16_t size = uint16_t(room + over);
    EXPECT_EQ(setentry(2, "Y", size, 0), over ? -2 : 0) << "over " << over;
    if (!over) {
      insert(d, 2, 1, fixentry{"Y", size, {}});
    }
    expect_as(d);

    // growing an entry: the same bound on its new size
    d = sample();
    fix_install(d);
    // Growth counts by the difference, so X may take its own 50 bytes as well: 32431 fits, 32432
    // does not.
    size = uint16_t(50 + room + over);
    EXPECT_EQ(setentry(2, "X", size, 2), over ? -2 : 0) << "over " << over;
    if (!over) {
      resize(d.areas[2][0], size);
    }
    expect_as(d);
  }
}

// Adding 0x20 bytes to area 1 takes area 2 from 0x1FFF0 to 0x20010, so W wraps to 0x0010 and B has
// to go from 0x10 to 0x20. The deletion then borrows the same way back.
TEST(MemdirSet, AreaAddressCarriesIntoTheHighByte) {
  fixdir d;
  d.base = 0x1000;
  d.start = 0x1FEF0;
  d.limit = 0x30000;
  d.areas[1] = {ent("A", 0x100)};  // area 2 at 0x1FFF0
  d.areas[2] = {ent("B", 0x40)};
  fix_install(d);
  uint32_t desc2 = fix_table(d) + 10;
  ASSERT_EQ(fix_word(desc2), 0xFFF0);
  ASSERT_EQ(fix_mem()[desc2 + 2], 0x10);

  ASSERT_EQ(setentry(1, "C", 0x20, 0), 0);
  EXPECT_EQ(fix_word(desc2), 0x0010);
  EXPECT_EQ(fix_mem()[desc2 + 2], 0x20);
  insert(d, 1, 1, fixentry{"C", 0x20, {}});
  expect_as(d);

  ASSERT_EQ(setentry(1, "C", 0, 3), 0);
  EXPECT_EQ(fix_word(desc2), 0xFFF0);
  EXPECT_EQ(fix_mem()[desc2 + 2], 0x10);
}

// ---- damaged directories --------------------------------------------------

struct damage {
  const char *what;
  // Run on live memory after the install; d serves to work out addresses.
  std::function<void(const fixdir &)> harm;
  const char *lookup;  // a name of area 1 that findentry must not find, or null
};

// Three kinds of change (create, grow, delete) must be refused for each damage, with memory left
// as the damage made it. A size of 0 is the case where a walk that steps by entry size would never
// advance.
TEST(MemdirDamaged, RefusedWithoutAWriteAndNeverAnEndlessWalk) {
  auto first = [](const fixdir &d) { return d.start; };
  const damage cases[] = {
      {"entry size 0", [&](const fixdir &d) { fix_setword(first(d), 0); }, "MMM"},
      {"entry size 13", [&](const fixdir &d) { fix_setword(first(d), 13); }, "MMM"},
      {"entry runs past the limit",
       [&](const fixdir &d) { fix_setword(first(d) + 100, uint16_t(d.limit - first(d))); }, "MMM"},
      {"count above the walk", [](const fixdir &d) { fix_setword(fix_table(d) + 5 + 3, 3); },
       nullptr},
      {"count below the walk", [](const fixdir &d) { fix_setword(fix_table(d) + 5 + 3, 1); },
       nullptr},
      {"area address past the free start",
       [](const fixdir &d) { fix_setword(fix_table(d) + 5, uint16_t(d.limit - 0x30000 + 1)); },
       "ABC"},
      {"free start past the limit",
       [](const fixdir &d) {
         // Sets the limit one below the last used byte: descriptor 17 holds 0x32182, so the limit
         // becomes 0x32181 while free space starts at 0x32183.
         fix_setword(fix_table(d) + 96, uint16_t(fix_word(fix_table(d) + 86) - 1));
       },
       nullptr},
      // damage outside area 1, which setentry(1, ...) itself never walks
      {"trailer of an entry in another area",
       [](const fixdir &d) { fix_mem()[fix_areaaddr(d, 5) + 30 - 3] = 0x41; }, nullptr},
      {"trailer size of an entry in another area",
       [](const fixdir &d) { fix_setword(fix_areaaddr(d, 2) + 50 - 2, 51); }, nullptr},
      {"area 2 begins past the end of area 1",
       [](const fixdir &d) {
         // Leaves 2 bytes between the end of area 1 and the start of area 2, which must meet
         // exactly.
         fix_setword(fix_table(d) + 10, uint16_t(fix_word(fix_table(d) + 10) + 2));
       },
       nullptr},
      {"descriptor 16 off the first free byte",
       [](const fixdir &d) {
         fix_setword(fix_table(d) + 80, uint16_t(fix_word(fix_table(d) + 80) + 1));
       },
       nullptr},
  };
  for (const damage &c : cases) {
    fixdir d = sample();
    fix_install(d);
    c.harm(d);
    // Taken after the harm, so the comparison sees just what the calls themselves write.
    auto before = fix_snapshot(fix_first(d), fix_last(d));
    EXPECT_EQ(setentry(1, "LUA", 4428, 2), -1) << c.what;
    EXPECT_EQ(setentry(1, "ABC", 200, 2), -1) << c.what;
    EXPECT_EQ(setentry(1, "MMM", 0, 3), -1) << c.what;
    EXPECT_EQ(dircheck(), -1) << c.what;
    if (c.lookup != nullptr) {
      EXPECT_EQ(findentry(1, c.lookup, nullptr), 0) << c.what;
    }
    EXPECT_TRUE(before == fix_snapshot(fix_first(d), fix_last(d))) << c.what << ": memory changed";
  }
  // The undamaged directory must pass, or the -1 results above would prove nothing.
  fixdir d = sample();
  fix_install(d);
  EXPECT_EQ(dircheck(), 0);
}

TEST(MemdirDamaged, DamageInOneAreaRefusesChangesInEveryArea) {
  fixdir d = sample();
  fix_install(d);
  // The count says 7 while the walk finds 2 entries.
  fix_setword(fix_table(d) + 5 + 3, 7);        // area 1's count is wrong
  EXPECT_EQ(findentry(1, "MMM", nullptr), 1);  // the lookup does not use the count
  auto before = fix_snapshot(fix_first(d), fix_last(d));
  EXPECT_EQ(setentry(5, "R", 20, 0), -1);
  EXPECT_EQ(setentry(15, "R", 20, 2), -1);
  EXPECT_TRUE(before == fix_snapshot(fix_first(d), fix_last(d))) << "memory changed";
}

// The zero byte at offset 97 of ABC is spoiled. ABC itself is then not found, nor is MMM, which
// can be reached only through it, while area 2 has its own start and still works.
TEST(MemdirDamaged, LookupStopsAtADamagedTrailer) {
  fixdir d = sample();
  fix_install(d);
  fix_mem()[d.start + 100 - 3] = 1;  // ABC's trailer, before MMM
  EXPECT_EQ(findentry(1, "ABC", nullptr), 0);
  EXPECT_EQ(findentry(1, "MMM", nullptr), 0);
  EXPECT_EQ(findentry(2, "X", nullptr), 1);
}

// Each damage is found, in its area, named after its entry when it is an
// entry's, at the address where it begins.
TEST(MemdirDamaged, ScanNamesEachDamageAndWhereItBegins) {
  struct want {
    uint8_t area;
    // The entry's first byte for damage to an entry, or the place in the table for a bad count
    // (descriptor + 3) or address.
    uint32_t at;
    const char *name;
  };
  struct scancase {
    const char *what;
    std::function<void(const fixdir &)> harm;
    std::vector<want> found;  // in scan order; each also names the address
  };
  // Used for addresses alone: each case installs its own sample(), which has the same layout, so
  // these stay valid.
  fixdir s = sample();
  uint32_t t = fix_table(s), a1 = s.start, mmm = a1 + 100, x = fix_areaaddr(s, 2),
           q = fix_areaaddr(s, 5);
  const scancase cases[] = {
      {"sound", [](const fixdir &) {}, {}},
      {"trailer zero byte",
       [&](const fixdir &) { fix_mem()[mmm + 200 - 3] = 9; },
       {{1, mmm, "MMM"}}},
      {"trailer size", [&](const fixdir &) { fix_setword(x + 48, 49); }, {{2, x, "X"}}},
      {"two entries in two areas",
       [&](const fixdir &) {
         // Offset 99 is the high byte of ABC's closing size word; offset 27 of Q, in the next
         // line, is its zero byte. Either must be reported at the entry's start.
         fix_mem()[a1 + 99] = 0xFF;
         fix_mem()[q + 27] = 0xFF;
       },
       {{1, a1, "ABC"}, {5, q, "Q"}}},
      {"size below the minimum",
       [&](const fixdir &) { fix_setword(mmm, 13); },
       {{1, mmm, "MMM"}}},  // and nothing more of area 1: the walk cannot go on
      {"area 2 moved up a byte",
       [&](const fixdir &) { fix_setword(t + 10, uint16_t(fix_word(t + 10) + 1)); },
       {{1, x, ""}, {2, x + 1, ""}, {2, t + 10 + 3, ""}}},
      {"count", [&](const fixdir &) { fix_setword(t + 25 + 3, 2); }, {{5, t + 25 + 3, ""}}},
      {"descriptor 16",
       [&](const fixdir &) { fix_setword(t + 80, uint16_t(fix_word(t + 80) - 1)); },
       {{0, t + 80, ""}, {15, fix_areaaddr(s, 16), ""}}},
  };
  for (const scancase &c : cases) {
    fixdir d = sample();
    fix_install(d);
    c.harm(d);
    dirfault f[8];
    int32_t n = dirscan(f, 8);
    // Stops here on a wrong number, since the loop below indexes found by n.
    ASSERT_EQ(n, int32_t(c.found.size())) << c.what << (n > 0 ? std::string(": ") + f[0].what : "");
    for (int32_t i = 0; i < n; i++) {
      EXPECT_EQ(f[i].area, c.found[size_t(i)].area) << c.what << " #" << i << ": " << f[i].what;
      EXPECT_EQ(f[i].at, c.found[size_t(i)].at) << c.what << " #" << i << ": " << f[i].what;
      EXPECT_STREQ(f[i].name, c.found[size_t(i)].name) << c.what << " #" << i;
      EXPECT_NE(f[i].what[0], 0) << c.what;
    }
    // dircheck must agree with the scan: 0 without findings, -1 with one or more.
    EXPECT_EQ(dircheck(), n == 0 ? 0 : -1) << c.what;
  }
  // more findings than room: all counted, room stored
  fixdir d = sample();
  fix_install(d);
  // One damage each in ABC, MMM and Q, of which the array can hold the first.
  fix_mem()[a1 + 99] = 0xFF;
  fix_mem()[mmm + 197] = 0xFF;
  fix_mem()[q + 27] = 0xFF;
  dirfault one[1];
  EXPECT_EQ(dirscan(one, 1), 3);
  EXPECT_STREQ(one[0].name, "ABC");
  // With no room at all a null array is accepted and the call just counts.
  EXPECT_EQ(dirscan(nullptr, 0), 3);
}

}  // namespace
