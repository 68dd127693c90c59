// recorder.cpp: the held picture and its frames, over hostio's encoders.
#include "front/recorder.h"

#include <cstdlib>
#include <cstring>

#include "front/lcd.h"
#include "hostio/gif.h"

namespace {

constexpr int GIF_MINDELAY = 2;  // hundredths: shorter frames are slowed down by players

// Hundredths of a second from the first picture to sample s.
uint32_t hundredths(const recorder *r, uint32_t s) {
  return uint32_t(double(s - r->first) * 100.0 / r->hz + 0.5);
}

// How long the held picture lasts when the next one comes (or the
// recording ends, end) at sample: in APNG ticks of 1/den s, in GIF
// hundredths. false when a GIF frame would be too short to keep.
bool lasts(const recorder *r, uint32_t sample, bool end, uint32_t *len) {
  if (r->kind == REC_APNG) {
    uint32_t ticks = sample - r->lastseq;
    *len = end && ticks == 0 ? 1 : ticks;
    return true;
  }
  uint32_t now = hundredths(r, sample);
  if (!end && now < r->written + GIF_MINDELAY) return false;
  *len = now > r->written + GIF_MINDELAY || !end ? now - r->written : GIF_MINDELAY;
  if (*len > 0xFFFF) *len = 0xFFFF;
  return true;
}

// A rectangle of the panel's dots.
struct dotbox {
  int x, y, w, h;
};

// The smallest rectangle holding every dot where a and b differ; one dot
// at 0,0 when none does (a frame holds at least one).
dotbox changed(const uint8_t *a, const uint8_t *b) {
  int x0 = FRONT_W, y0 = FRONT_H, x1 = -1, y1 = -1;
  for (int y = 0; y < FRONT_H; y++) {
    const uint8_t *ra = a + y * FRONT_W, *rb = b + y * FRONT_W;
    if (memcmp(ra, rb, FRONT_W) == 0) continue;
    if (y0 == FRONT_H) y0 = y;
    y1 = y;
    int l = 0, rt = FRONT_W - 1;
    while (ra[l] == rb[l]) l++;
    while (ra[rt] == rb[rt]) rt--;
    if (l < x0) x0 = l;
    if (rt > x1) x1 = rt;
  }
  if (x1 < 0) return {0, 0, 1, 1};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// A GIF's transparent index for the dots of box: one that none of the dots
// that changed (last against shown) takes, or -1 when they take all 256.
int unusedindex(const recorder *r, const dotbox &box) {
  bool used[256] = {false};
  for (int y = box.y; y < box.y + box.h; y++)
    for (int x = box.x; x < box.x + box.w; x++)
      if (r->last[y * FRONT_W + x] != r->shown[y * FRONT_W + x])
        used[r->last[y * FRONT_W + x]] = true;
  for (int i = 0; i < 256; i++)
    if (!used[i]) return i;
  return -1;
}

// Writes the held picture as a frame of len: the whole of it first, then
// the rectangle where it differs from what the file shows, enlarged to
// the recording's scale. 0, or -1.
int writeheld(recorder *r, uint32_t len) {
  const int s = r->scale;
  dotbox box = r->frames ? changed(r->last, r->shown) : dotbox{0, 0, FRONT_W, FRONT_H};
  int clear = r->kind == REC_GIF && r->frames ? unusedindex(r, box) : -1;
  const int w = box.w * s, h = box.h * s;
  uint8_t *pix = static_cast<uint8_t *>(malloc(size_t(w) * size_t(h)));
  if (!pix) return -1;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int at = (box.y + y / s) * FRONT_W + box.x + x / s;
      pix[size_t(y) * size_t(w) + size_t(x)] =
          clear >= 0 && r->last[at] == r->shown[at] ? uint8_t(clear) : r->last[at];
    }
  int rc = r->kind == REC_APNG
               ? apng_addframe(&r->apng, pix, box.x * s, box.y * s, w, h, len, r->den)
               : gif_addframe(r->out.f, pix, box.x * s, box.y * s, w, h, len, clear);
  free(pix);
  if (rc != 0) return -1;
  memcpy(r->shown, r->last, sizeof r->shown);
  r->frames++;
  r->written += len;
  return 0;
}

// The header of the file for w x h pictures with the LCD palette.
int begin(recorder *r, int w, int h) {
  uint8_t plte[768];
  for (int i = 0; i < 256; i++) {
    uint32_t c = lcd_colour(uint8_t(i));
    plte[3 * i] = uint8_t(c >> 16);
    plte[3 * i + 1] = uint8_t(c >> 8);
    plte[3 * i + 2] = uint8_t(c);
  }
  return r->kind == REC_APNG ? apng_begin(&r->apng, r->out.f, w, h, plte)
                             : gif_begin(r->out.f, w, h, plte);
}

}  // namespace

int rec_start(recorder *r, reckind kind, const char *path, int scale, double hz, char *err,
              size_t errn) {
  memset(r, 0, sizeof *r);
  bool bad = kind == REC_APNG ? scale < 1 || scale > 16 : scale < 1 || scale > 4 || !(hz > 0);
  if (bad) {
    recfile_fail(err, errn, path, "bad scale");
    return -1;
  }
  if (recfile_open(&r->out, path, err, errn) != 0) return -1;
  r->kind = kind;
  r->scale = scale;
  r->hz = hz;
  long d = long(hz + 0.5);
  r->den = uint16_t(d < 1 ? 1 : d > 0xFFFF ? 0xFFFF : d);
  if (begin(r, FRONT_W * scale, FRONT_H * scale) != 0) {
    rec_abort(r);
    recfile_fail(err, errn, path, "cannot be written");
    return -1;
  }
  return 0;
}

int rec_frame(recorder *r, const uint8_t *lum, uint32_t sample, char *err, size_t errn) {
  if (!r->out.f) return -1;
  if (!r->pending && r->frames == 0) r->first = sample;
  if (r->pending) {
    if (memcmp(r->last, lum, sizeof r->last) == 0) return 0;
    uint32_t len;
    if (!lasts(r, sample, false, &len)) {
      memcpy(r->last, lum, sizeof r->last);  // shown too briefly: the newer picture instead
      return 0;
    }
    if (writeheld(r, len) != 0) {
      recfile_fail(err, errn, r->out.path, "cannot be written");
      return -1;
    }
  }
  memcpy(r->last, lum, sizeof r->last);
  r->lastseq = sample;
  r->pending = 1;
  return 0;
}

int rec_stop(recorder *r, uint32_t sample, char *err, size_t errn) {
  if (!r->out.f) return -1;
  int rc = 0;
  uint32_t len;
  if (r->pending && lasts(r, sample, true, &len)) rc = writeheld(r, len);
  if (rc == 0 && r->frames) rc = r->kind == REC_APNG ? apng_end(&r->apng) : gif_end(r->out.f);
  return recfile_close(&r->out, rc == 0, r->frames, err, errn);
}

void rec_abort(recorder *r) { recfile_abort(&r->out); }
