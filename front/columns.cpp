// columns.cpp: text laid out in columns side by side, for the help screens.
#include "front/columns.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int MAXLINES = 256;

struct textlines {
  int n;
  int start[MAXLINES], len[MAXLINES];  // offset and length of each line in the text
};

// Columns of height h: the first line of each (a leading blank one skipped),
// first[ncol] the end; their widths and the width of them all side by side.
struct columns {
  int ncol, total, aligned;  // aligned: every column starts with a heading
  int first[MAXLINES + 1], width[MAXLINES];
};

void splitlines(const char *text, textlines *t) {
  t->n = 0;
  for (const char *p = text; *p && t->n < MAXLINES;) {
    const char *e = strchr(p, '\n');
    int l = int(e ? e - p : long(strlen(p)));
    t->start[t->n] = int(p - text);
    t->len[t->n++] = l;
    p += l + (e != nullptr);
  }
}

void layout(const char *text, const textlines &t, int h, columns *c) {
  c->ncol = 0;
  c->total = -2;
  c->aligned = 1;
  int line = 0;
  while (line < t.n && c->ncol < MAXLINES) {
    if (t.len[line] == 0) line++;
    if (line >= t.n) break;
    if (text[t.start[line]] == ' ') c->aligned = 0;
    c->first[c->ncol] = line;
    int w = 0;
    for (int k = 0; k < h && line < t.n; k++, line++)
      if (t.len[line] > w) w = t.len[line];
    c->width[c->ncol++] = w;
    c->total += w + 2;
  }
  c->first[c->ncol] = line;
}

}  // namespace

int columns_lay(const char *text, int cols, int rows, char *out, size_t n) {
  static textlines t;
  static columns best, c;
  splitlines(text, &t);
  if (rows < 1 || cols < 1) return -1;
  // The fewest columns that fit; among those, columns that start at a
  // heading, then the shortest.
  int besth = 0;
  for (int h = 1; h <= rows; h++) {
    layout(text, t, h, &c);
    if (c.total > cols) continue;
    if (besth && (c.ncol > best.ncol || (c.ncol == best.ncol && (c.aligned <= best.aligned))))
      continue;
    best = c;
    besth = h;
  }
  if (!besth) return -1;
  size_t u = 0;
  out[0] = 0;
  for (int r = 0; r < besth; r++) {
    int pending = 0;  // spaces owed before the next column's text
    size_t rowstart = u;
    for (int k = 0; k < best.ncol; k++) {
      int li = best.first[k] + r;
      if (li >= best.first[k + 1]) break;
      int w = snprintf(out + u, n - u, "%*s%.*s", pending, "", t.len[li], text + t.start[li]);
      if (w < 0 || u + size_t(w) >= n) return -1;
      u += size_t(w);
      pending = best.width[k] - t.len[li] + 2;
    }
    while (u > rowstart && out[u - 1] == ' ') u--;
    if (u + 1 >= n) return -1;
    out[u++] = '\n';
    out[u] = 0;
  }
  return 0;
}
