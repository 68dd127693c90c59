// inspview.cpp: the inspector's content, for the window and the terminal.
#include "front/inspview.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "device/panel.h"

namespace {

const char *const names[INSPECT_PAGES] = {"page 0", "page 1", "page 2",
                                          "page 3", "page 4", "page 5"};
const char *const roles[INSPECT_PAGES] = {"screen 0", "back 0",   "screen 1",
                                          "back 1",   "screen 2", "back 2"};

// The three elements of column c (0 leftmost) of a strip's row p.
void elements(const uint8_t *p, bool wide, int c, int e[3]) {
  if (wide) {
    for (int i = 0; i < 3; i++) e[i] = (p[2 * i] | p[2 * i + 1] << 8) >> (15 - c) & 1;
  } else {
    for (int i = 0; i < 3; i++) e[i] = p[i] >> (7 - c) & 1;
  }
}

// The shade of an opaque dot: planes 0 and 1 as the strip's kind sets them
// (narrow: NOT b2 and b0, wide: NOT w0 and w1), their sum the darkness.
uint8_t shade(bool wide, const int e[3]) {
  int p0 = wide ? !e[0] : !e[2], p1 = wide ? e[1] : e[0];
  return p0 + p1 == 2 ? SPR_BLACK : p0 + p1 == 1 ? SPR_GREY : SPR_WHITE;
}

// One line of the fields, cut to their width.
void field(char *line, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void field(char *line, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, INSP_FIELDW + 1, fmt, ap);
  va_end(ap);
}

}  // namespace

const char *insp_pagename(int k) { return k >= 0 && k < INSPECT_PAGES ? names[k] : "?"; }
const char *insp_pagerole(int k) { return k >= 0 && k < INSPECT_PAGES ? roles[k] : "?"; }

void insp_pagedots(const uint8_t *page, bool grey, uint8_t out[PANEL_W * PANEL_H]) {
  uint8_t s[PANEL_W * PANEL_H / 8];  // the panel's sample: row by row, leftmost dot in bit 7
  panel_sampleat(page, 0, grey ? PANEL_GREY : PANEL_TEXT, s);  // the page is all it reads
  for (int i = 0; i < PANEL_W * PANEL_H; i++) out[i] = (s[i / 8] >> (7 - i % 8)) & 1;
}

bool insp_shown(const inspectrec *r, int k) {
  if (r->startpage < 0) return false;
  if (k == r->startpage) return true;
  return r->grey && (r->startpage == 0 || r->startpage == 2) && (k == 0 || k == 2);
}

int insp_sprite(const uint8_t *s, uint32_t n, uint8_t *out, int w, int h, int *height) {
  memset(out, SPR_CLEAR, size_t(w) * size_t(h));
  *height = 0;
  if (!s || n < 3) return 0;
  const int rows = s[2];
  *height = rows;
  uint32_t at = 3;
  int x0 = 0;
  while (at < n) {
    const uint8_t wb = s[at++];
    if (wb == 0) break;
    const bool wide = wb >= 9 && wb <= 127;
    const int cols = wide ? 16 : 8, step = wide ? 6 : 3;
    for (int r = 0; r < rows && at + uint32_t(step) * uint32_t(r + 1) <= n; r++)
      for (int c = 0; c < cols; c++) {
        int e[3];
        elements(s + at + step * r, wide, c, e);
        if ((e[0] | e[1] | e[2]) && x0 + c < w && r < h) out[r * w + x0 + c] = shade(wide, e);
      }
    x0 += cols;
    if (!wide) break;  // a narrow strip is the last
    at += uint32_t(step) * uint32_t(rows);
  }
  return x0;
}

int insp_fields(const inspectrec *r, char lines[INSP_FIELDS][INSP_FIELDW + 1]) {
  int i = 0;
  field(lines[i++], "time      %llu.%03u s", (unsigned long long)(r->ms / 1000),
        unsigned(r->ms % 1000));
  field(lines[i++], "fps       %u", r->fps);
  field(lines[i++], "mode      %s",
        !r->known                     ? "-"
        : r->mode == INSPECT_BUFFERED ? "buffered"
                                      : "direct");
  field(lines[i++], "grey      %s", r->grey ? "on" : "off");
  // Grey mode flips the start between the two screen planes at every
  // tick: the pair, which stands still, rather than one of them.
  if (insp_shown(r, 0) && insp_shown(r, 2))
    field(lines[i++], "start     %04X/%04X", r->start & 0xF7FFu, r->start | 0x0800u);
  else if (r->startpage >= 0)
    field(lines[i++], "start     %04X page %d", r->start, r->startpage);
  else
    field(lines[i++], "start     %04X", r->start);
  field(lines[i++], "contrast  %d (%02Xh)", inspect_level(r), r->contrast);
  const char *what[3] = {"heap room", "heap used", "heap peak"};
  const uint32_t v[3] = {r->room, r->used, r->peak};
  for (int k = 0; k < 3; k++)
    if (r->known)
      field(lines[i++], "%-9s %u", what[k], v[k]);
    else
      field(lines[i++], "%-9s -", what[k]);
  return i;
}
