// gif.cpp: animated GIF encoding: header, colour table, loop block, frames.
#include "hostio/gif.h"

#include <cstring>

namespace {

constexpr int MAXCODES = 4096;
constexpr int HASHSIZE = 8192;  // open addressing, at most half full

void putle16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Packs codes LSB first into sub-blocks of up to 255 bytes.
struct bitout {
  FILE *f;
  uint32_t acc;
  int nbits;
  uint8_t block[256];
  int n;
  int failed;
};

void flushblock(bitout *b) {
  if (b->n == 0) return;
  uint8_t len = uint8_t(b->n);
  if (fwrite(&len, 1, 1, b->f) != 1 || fwrite(b->block, 1, size_t(b->n), b->f) != size_t(b->n))
    b->failed = 1;
  b->n = 0;
}

void putcode(bitout *b, uint32_t code, int size) {
  b->acc |= code << b->nbits;
  b->nbits += size;
  while (b->nbits >= 8) {
    b->block[b->n++] = uint8_t(b->acc);
    b->acc >>= 8;
    b->nbits -= 8;
    if (b->n == 255) flushblock(b);
  }
}

// The dictionary: (prefix code, next byte) -> code.
struct lzwtable {
  int32_t key[HASHSIZE];  // prefix << 8 | byte, -1 free
  uint16_t code[HASHSIZE];
};

int slot(const lzwtable *t, int32_t key) {
  uint32_t h = (uint32_t(key) * 2654435761u) >> 19;  // 13 bits
  while (t->key[h] != -1 && t->key[h] != key) h = (h + 1) & (HASHSIZE - 1);
  return int(h);
}

// LZW-codes n pixels (8-bit indices) as one image's data sub-blocks.
int lzw(FILE *f, const uint8_t *px, size_t n) {
  static lzwtable t;
  const uint32_t clear = 256, eoi = 257;
  bitout b{f, 0, 0, {0}, 0, 0};
  uint8_t minsize = 8;
  if (fwrite(&minsize, 1, 1, f) != 1) return -1;
  memset(t.key, 0xFF, sizeof t.key);
  int size = 9;
  uint32_t next = 258;
  putcode(&b, clear, size);
  uint32_t prefix = px[0];
  for (size_t i = 1; i < n; i++) {
    int32_t key = int32_t(prefix << 8 | px[i]);
    int s = slot(&t, key);
    if (t.key[s] == key) {
      prefix = t.code[s];
      continue;
    }
    putcode(&b, prefix, size);
    if (next < uint32_t(MAXCODES)) {
      t.key[s] = key;
      t.code[s] = uint16_t(next);
      if (next == (1u << size)) size++;
      next++;
    } else {
      putcode(&b, clear, size);
      memset(t.key, 0xFF, sizeof t.key);
      size = 9;
      next = 258;
    }
    prefix = px[i];
  }
  putcode(&b, prefix, size);
  // The reader adds an entry for the last code too, and may widen its codes
  // before the end code.
  if (next < uint32_t(MAXCODES) && next == (1u << size) && next != 258) size++;
  putcode(&b, eoi, size);
  if (b.nbits > 0) putcode(&b, 0, 8 - b.nbits);
  flushblock(&b);
  uint8_t end = 0;
  if (fwrite(&end, 1, 1, f) != 1) b.failed = 1;
  return b.failed ? -1 : 0;
}

}  // namespace

int gif_begin(FILE *f, int w, int h, const uint8_t plte[768]) {
  uint8_t head[13] = {'G', 'I', 'F', '8', '9', 'a'};
  putle16(head + 6, uint32_t(w));
  putle16(head + 8, uint32_t(h));
  head[10] = 0xF7;  // a global colour table of 256 entries, 8 bits a primary
  head[11] = 0;
  head[12] = 0;
  static const uint8_t loop[19] = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                                   'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
  return fwrite(head, 1, 13, f) == 13 && fwrite(plte, 1, 768, f) == 768 &&
                 fwrite(loop, 1, 19, f) == 19
             ? 0
             : -1;
}

int gif_addframe(FILE *f, const uint8_t *pix, int x, int y, int w, int h, uint32_t delay,
                 int transparent) {
  if (delay > 0xFFFF) delay = 0xFFFF;
  uint8_t gce[8] = {0x21, 0xF9, 0x04, 0x04, 0, 0, 0, 0};  // disposal: leave in place
  putle16(gce + 4, delay);
  if (transparent >= 0 && transparent <= 255) {
    gce[3] |= 1;
    gce[6] = uint8_t(transparent);
  }
  uint8_t desc[10] = {0x2C};
  putle16(desc + 1, uint32_t(x));
  putle16(desc + 3, uint32_t(y));
  putle16(desc + 5, uint32_t(w));
  putle16(desc + 7, uint32_t(h));
  desc[9] = 0;
  if (fwrite(gce, 1, 8, f) != 8 || fwrite(desc, 1, 10, f) != 10) return -1;
  return lzw(f, pix, size_t(w) * size_t(h));
}

int gif_end(FILE *f) {
  uint8_t trailer = 0x3B;
  return fwrite(&trailer, 1, 1, f) == 1 ? 0 : -1;
}
