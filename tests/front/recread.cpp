// recread.cpp: APNG and GIF recordings read back and composed (recread.h).
#include "tests/front/recread.h"

#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "tests/support/testsupport.h"

namespace {

// Decodes the images of an APNG or GIF file to palette indices and composes them on one canvas
// that lives through the whole file. Each reader walks the bytes front to back, checks a frame's
// rectangle with inside, unpacks its pixels with unfilter or unlzw, draws them with compose and
// stores a copy of the canvas as the frame. readapng reports trouble in the result's error text,
// readgif by returning false.
uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

std::vector<uint8_t> unfilter(const std::vector<uint8_t> &z, uint32_t w, uint32_t h,
                              std::string *err) {
  // A row is one filter byte and w indices, so a 4 x 2 frame takes 10 bytes. With the spare byte,
  // data one byte too long shows up as a wrong n.
  std::vector<uint8_t> raw(size_t(w + 1) * h + 1);
  uLongf n = raw.size();
  if (uncompress(raw.data(), &n, z.data(), z.size()) != Z_OK || n != size_t(w + 1) * h) {
    *err = "bad image data";
    return {};
  }
  std::vector<uint8_t> px(size_t(w) * h);
  for (uint32_t y = 0; y < h; y++) {
    if (raw[y * (w + 1)] != 0) *err = "unexpected filter";
    memcpy(&px[y * w], &raw[y * (w + 1) + 1], w);
  }
  return px;
}

// Puts the w x h pixels of a frame at r onto the canvas (cw wide); a pixel
// equal to transparent (when >= 0) leaves the canvas as it is.
void compose(std::vector<uint8_t> &canvas, uint32_t cw, const recrect &r,
             const std::vector<uint8_t> &px, int transparent) {
  for (uint32_t y = 0; y < r.h; y++)
    for (uint32_t x = 0; x < r.w; x++) {
      uint8_t v = px[size_t(y) * r.w + x];
      // Nothing is clipped here, so r must have passed inside. On a canvas 128 wide, pixel (3, 1)
      // of a frame at (16, 2) lands at 3 * 128 + 19 = 403.
      if (int(v) != transparent) canvas[size_t(r.y + y) * cw + r.x + x] = v;
    }
}

bool inside(const recrect &r, uint32_t w, uint32_t h) {
  return r.w > 0 && r.h > 0 && r.x + r.w <= w && r.y + r.h <= h;
}

}  // namespace

apng readapng(const std::string &path) {
  apng a;
  if (access(path.c_str(), R_OK) != 0) {
    a.error = "no file";
    return a;
  }
  std::string bytes = readfile(path);
  std::vector<uint8_t> b(bytes.begin(), bytes.end());
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() < 8 || memcmp(b.data(), sig, 8) != 0) {
    a.error = "no signature";
    return a;
  }
  size_t p = 8;
  uint32_t seq = 0;
  frame cur{};
  uint8_t dispose = 0;
  std::vector<uint8_t> z, canvas;
  bool havefc = false, end = false;
  // A frame's data may span several chunks, so it is complete only when the next fcTL or the end
  // of the file comes. Before the first fcTL this does nothing.
  auto finish = [&]() {
    if (!havefc) return;
    std::vector<uint8_t> px = unfilter(z, cur.at.w, cur.at.h, &a.error);
    // inside has refused empty rectangles, so no pixels means that unfilter failed and has set the
    // error.
    if (px.empty()) return;
    compose(canvas, a.w, cur.at, px, -1);
    // Copied before the disposal below, which changes only what the next frame is drawn on.
    cur.idx = canvas;
    a.frames.push_back(cur);
    if (dispose == 1)  // to the background: transparent black, index 0 here
      compose(canvas, a.w, cur.at, std::vector<uint8_t>(px.size(), 0), -1);
    z.clear();
    havefc = false;
  };
  // 12 bytes are the length, type and CRC of a chunk without data.
  while (p + 12 <= b.size() && !end) {
    uint32_t n = be32(&b[p]);
    std::string type(reinterpret_cast<const char *>(&b[p + 4]), 4);
    if (p + 12 + n > b.size()) {
      a.error = "truncated " + type;
      return a;
    }
    const uint8_t *d = &b[p + 8];
    // The CRC covers the type and the data but not the length.
    if (crc32(crc32(0, &b[p + 4], 4), d, n) != be32(d + n)) {
      a.error = "bad CRC in " + type;
      return a;
    }
    if (type == "IHDR") {
      a.w = be32(d);
      a.h = be32(d + 4);
      if (d[8] != 8 || d[9] != 3) a.error = "not 8-bit indexed";
      canvas.assign(size_t(a.w) * a.h, 0);
    } else if (type == "PLTE") {
      a.plte.assign(d, d + n);
    } else if (type == "acTL") {
      a.nframes = be32(d);
      a.plays = be32(d + 4);
    } else if (type == "fcTL") {
      // Must come before cur and dispose are overwritten, as they still describe the previous
      // frame.
      finish();
      // fcTL and fdAT share one counter: fcTL 0, IDAT, fcTL 1, fdAT 2.
      if (be32(d) != seq++) a.error = "fcTL out of sequence";
      cur = frame{a.w, a.h, uint16_t(d[20] << 8 | d[21]), uint16_t(d[22] << 8 | d[23]), {}, {}};
      cur.at = {be32(d + 12), be32(d + 16), be32(d + 4), be32(d + 8)};
      dispose = d[24];
      if (!inside(cur.at, a.w, a.h)) a.error = "frame outside the canvas";
      if (a.frames.empty() && (cur.at.w != a.w || cur.at.h != a.h))
        a.error = "a first frame smaller than the picture";
      if (dispose > 1 || d[25] > 1) a.error = "dispose or blend op unknown here";
      // After any error no further frame is composed, which also keeps compose off a rectangle
      // outside the canvas.
      havefc = a.error.empty();
    } else if (type == "IDAT") {
      z.insert(z.end(), d, d + n);
    } else if (type == "fdAT") {
      if (be32(d) != seq++) a.error = "fdAT out of sequence";
      z.insert(z.end(), d + 4, d + n);
    } else if (type == "IEND") {
      end = true;
    }
    p += 12 + n;
  }
  finish();
  if (!end) a.error = "no IEND";
  return a;
}

namespace {

// LZW data of one image (min code size, then the codes LSB first) into px.
bool unlzw(const std::vector<uint8_t> &data, int minsize, size_t want, std::vector<uint8_t> *px) {
  const int clear = 1 << minsize, eoi = clear + 1;
  // A prefix of -1 ends the chain that string walks from a code's last pixel back to its first.
  std::vector<int> prefix(4096, -1), suffix(4096, 0), first(4096, 0);
  for (int i = 0; i < clear; i++) suffix[i] = first[i] = i;
  int size = minsize + 1, next = eoi + 1, prev = -1;
  size_t bit = 0;
  auto string = [&](int code) {
    std::vector<uint8_t> s;
    for (; code >= 0; code = prefix[code]) s.push_back(uint8_t(suffix[code]));
    return std::vector<uint8_t>(s.rbegin(), s.rend());
  };
  for (;;) {
    if (bit + size_t(size) > data.size() * 8) return false;
    int code = 0;
    for (int k = 0; k < size; k++, bit++) code |= ((data[bit / 8] >> (bit % 8)) & 1) << k;
    if (code == clear) {
      // Old entries stay in the tables; next alone decides which codes are valid.
      size = minsize + 1, next = eoi + 1, prev = -1;
      continue;
    }
    if (code == eoi) break;
    std::vector<uint8_t> entry;
    if (prev < 0) {
      if (code >= clear) return false;
      entry = string(code);
    } else {
      if (code < next) {
        entry = string(code);
      } else if (code == next) {
        // The code is the entry this very step adds: the previous string plus its own first pixel.
        // Three pixels of 5 can come as code 5, then next, which yields 5 5.
        entry = string(prev);
        entry.push_back(entry[0]);
      } else {
        return false;
      }
      if (next < 4096) {
        prefix[next] = prev;
        suffix[next] = entry[0];
        next++;
      }
      // With minsize 8 codes start at 9 bits and go to 10 once next reaches 512. At 12 bits the
      // width stays until a clear code.
      if (next == (1 << size) && size < 12) size++;
    }
    px->insert(px->end(), entry.begin(), entry.end());
    prev = code;
  }
  return px->size() == want;
}

}  // namespace

// Palette and frames are appended to, and what was read before a failure stays in them.
bool readgif(const std::string &path, int *w, int *h, std::vector<uint32_t> *palette,
             std::vector<gifpicture> *frames, bool *loops) {
  std::string b = readfile(path);
  size_t at = 13;
  if (b.size() < 13 || b.compare(0, 6, "GIF89a") != 0) return false;
  auto u8 = [&](size_t i) { return uint8_t(b[i]); };
  auto u16 = [&](size_t i) { return u8(i) | u8(i + 1) << 8; };
  *w = u16(6);
  *h = u16(8);
  if (!(u8(10) & 0x80)) return false;
  int ncol = 2 << (u8(10) & 7);
  for (int i = 0; i < ncol; i++)
    palette->push_back(uint32_t(u8(at) << 16 | u8(at + 1) << 8 | u8(at + 2))), at += 3;
  std::vector<uint8_t> canvas(size_t(*w) * size_t(*h), 0);
  int delay = -1, transparent = -1;
  *loops = false;
  while (at < b.size()) {
    uint8_t kind = u8(at++);
    if (kind == 0x3B) return true;
    if (kind == 0x21) {
      uint8_t label = u8(at++);
      if (label == 0xF9) {
        // at stays on the block's size byte here, so the fields start at at + 1 and the loop below
        // can skip the block like any other.
        int disposal = (u8(at + 1) >> 2) & 7;
        if (disposal > 1) return false;  // only "none" and "leave in place" here
        delay = u16(at + 2);
        transparent = (u8(at + 1) & 1) ? u8(at + 4) : -1;
      }
      if (label == 0xFF && b.compare(at + 1, 11, "NETSCAPE2.0") == 0) *loops = true;
      while (at < b.size() && u8(at)) at += 1 + u8(at);
      at++;
      continue;
    }
    if (kind != 0x2C || at + 10 > b.size()) return false;
    gifpicture f;
    f.at = {uint32_t(u16(at)), uint32_t(u16(at + 2)), uint32_t(u16(at + 4)), uint32_t(u16(at + 6))};
    // The top two bits mark a local colour table and interlaced rows; neither is read here.
    if (!inside(f.at, uint32_t(*w), uint32_t(*h)) || (u8(at + 8) & 0xC0)) return false;
    at += 9;
    int minsize = u8(at++);
    std::vector<uint8_t> data, px;
    while (at < b.size() && u8(at)) {
      data.insert(data.end(), b.begin() + long(at) + 1, b.begin() + long(at) + 1 + u8(at));
      at += 1 + u8(at);
    }
    at++;
    if (!unlzw(data, minsize, size_t(f.at.w) * f.at.h, &px)) return false;
    compose(canvas, uint32_t(*w), f.at, px, transparent);
    f.delay = delay;
    f.transparent = transparent;
    f.px = canvas;
    frames->push_back(f);
    // A control block applies only to the image right after it.
    delay = transparent = -1;
  }
  return false;
}
