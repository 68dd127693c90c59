// gargs.h: how many arguments each function of table g acts on.
//
// A call outside its function's range does nothing (or returns its default)
// and says nothing, as on the device. The bindings test their counts
// against this table, and the same table tells strict mode what to say and
// pixc's lint what to warn of, so the three cannot disagree.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr uint8_t G_MANY = 255;  // no upper bound

// G_ARGS(X) calls X(name, least, most) for each function of g, in the order
// of G_FUNCTIONS (devlib/glib.h).
// clang-format off
#define G_ARGS(X)                                                              \
  X(print, 1, G_MANY) X(key, 2, 2) X(pixl, 3, 3) X(sprite, 3, 3)               \
  X(tstpixel, 2, 3) X(clear, 0, 1) X(setcolor, 1, 1) X(letter, 3, 42)          \
  X(misc, 1, 1) X(wait, 1, 1) X(fill, 1, 1) X(refresh, 0, G_MANY)              \
  X(random, 1, 1) X(inputnum, 0, G_MANY) X(cont, 1, G_MANY) X(int, 1, 1)       \
  X(state, 1, 2)
// clang-format on

struct gargs {
  const char *name;
  uint8_t least, most;
};

#define G_ARGROW(name, least, most) {#name, least, most},
constexpr gargs gargtable[] = {G_ARGS(G_ARGROW)};
#undef G_ARGROW

#define G_ARGID(name, least, most) GA_##name,
enum gargid : uint8_t { G_ARGS(G_ARGID) GA_COUNT };
#undef G_ARGID

// Whether the function of row a acts on n arguments.
constexpr bool gaccepts(const gargs &a, int n) {
  return n >= a.least && (a.most == G_MANY || n <= a.most);
}
constexpr bool gtakes(gargid f, int n) { return gaccepts(gargtable[f], n); }

// The table's row for g.NAME, or nullptr. Header-only: pixc reads the
// table without linking the library.
inline const gargs *gargsof(const char *name) {
  for (const gargs &a : gargtable) {
    const char *p = a.name, *q = name;
    while (*p && *p == *q) p++, q++;
    if (*p == *q) return &a;
  }
  return nullptr;
}

// "N argument(s), needs L[ to M| or more]" for a call of a with n
// arguments, into buf of cap bytes; returns buf.
inline char *gargsay(const gargs &a, int n, char *buf, unsigned cap) {
  int k = snprintf(buf, cap, "%d argument%s, needs %d", n, n == 1 ? "" : "s", a.least);
  if (k < 0 || unsigned(k) >= cap) return buf;
  if (a.most == G_MANY)
    snprintf(buf + k, cap - unsigned(k), " or more");
  else if (a.most != a.least)
    snprintf(buf + k, cap - unsigned(k), " to %d", a.most);
  return buf;
}
