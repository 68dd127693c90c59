// sprite.cpp: pictures to sprite strings and back (see sprite.h).
#include "tools/pixc/sprite.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// What a dot becomes: its shade (0 white, 1 half grey, 2 black) or -1 for
// transparent, and the planes it gets.
enum { TRANSPARENT = -1 };
struct planes {
  bool p0, p1, p2;
};
// Black as the glyphs and colour 4 have it, in all three planes; half grey
// as colour 2 on its even dots.
const planes shadeplanes[3] = {{false, false, false}, {false, true, false}, {true, true, true}};

// The dot's code in a strip (bits first, second, third element) from its
// planes: narrow plane 0 = NOT b2, plane 1 = b0, plane 2 = b1; wide plane
// 0 = NOT w0, plane 1 = w1, plane 2 = w2.
void codeof(planes p, bool wide, bool e[3]) {
  if (wide) {
    e[0] = !p.p0, e[1] = p.p1, e[2] = p.p2;
  } else {
    e[0] = p.p1, e[1] = p.p2, e[2] = !p.p0;
  }
}

planes planesof(const bool e[3], bool wide) {
  return wide ? planes{!e[0], e[1], e[2]} : planes{!e[2], e[0], e[1]};
}

std::string at(const char *fmt, int a, int b) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

// The shade of dot (x, y), or TRANSPARENT; -2 for a colour.
int shadeof(const rgbapic &pic, int x, int y) {
  const uint8_t *d = &pic.px[(size_t(y) * size_t(pic.w) + size_t(x)) * 4];
  if (d[3] < 128) return TRANSPARENT;
  int lo = d[0], hi = d[0];
  for (int k = 1; k < 3; k++) lo = d[k] < lo ? d[k] : lo, hi = d[k] > hi ? d[k] : hi;
  if (hi - lo > SPRITE_TINT) return -2;
  int luma = (299 * d[0] + 587 * d[1] + 114 * d[2]) / 1000;
  return luma >= 192 ? 0 : luma >= 64 ? 1 : 2;
}

}  // namespace

bool sprite_encode(const rgbapic &pic, std::string *out, std::string *err) {
  if (pic.w < 1 || pic.w > SPRITE_MAXW || pic.h < 1 || pic.h > SPRITE_MAXH) {
    *err = at("%d x %d dots: a sprite is 1 to 256 dots wide and 1 to 255 high", pic.w, pic.h);
    return false;
  }
  bool wide = pic.w > 8;
  int strips = wide ? (pic.w + 15) / 16 : 1, cols = wide ? 16 : 8;
  std::string s = {0, 0, char(pic.h)};
  for (int k = 0; k < strips; k++) {
    s += char(wide ? 16 : pic.w);
    for (int y = 0; y < pic.h; y++) {
      uint32_t el[3] = {0, 0, 0};  // the row's three elements, leftmost column highest
      for (int c = 0; c < cols; c++) {
        int x = k * cols + c, shade = x < pic.w ? shadeof(pic, x, y) : TRANSPARENT;
        if (shade == -2) {
          const uint8_t *d = &pic.px[(size_t(y) * size_t(pic.w) + size_t(x)) * 4];
          char buf[200];
          std::snprintf(buf, sizeof buf,
                        "the dot at x %d, y %d is a colour (red %d, green %d, blue %d), not a "
                        "grey: a sprite holds white, half grey, black and transparent dots",
                        x, y, d[0], d[1], d[2]);
          *err = buf;
          return false;
        }
        bool e[3] = {false, false, false};
        if (shade != TRANSPARENT) codeof(shadeplanes[shade], wide, e);
        for (int b = 0; b < 3; b++) el[b] |= uint32_t(e[b]) << (cols - 1 - c);
      }
      // A wide row's words are little-endian: the right-hand 8 columns first.
      for (int b = 0; b < 3; b++) {
        if (wide) s += char(el[b] & 0xFF);
        s += char(wide ? el[b] >> 8 : el[b]);
      }
    }
  }
  s += '\0';
  *out = s;
  return true;
}

bool sprite_decode(const std::string &s, greypic *out, std::string *err) {
  if (s.size() < 4) {
    *err = "a sprite string is at least 4 bytes (anchor, height, width byte)";
    return false;
  }
  const auto *b = reinterpret_cast<const uint8_t *>(s.data());
  int h = b[2];
  // The strips: where each starts and whether it is wide.
  struct strip {
    size_t at;
    int cols;
    bool wide;
  };
  std::vector<strip> strips;
  int w = 0;
  for (size_t i = 3; i < s.size() && b[i] != 0;) {
    bool wide = b[i] >= 9 && b[i] <= 127;
    size_t rows = size_t(h) * (wide ? 6 : 3);
    if (s.size() - i - 1 < rows) {
      *err = at("the sprite string ends inside strip %d (of %d rows)", int(strips.size()) + 1, h);
      return false;
    }
    strips.push_back({i + 1, wide ? 16 : b[i] <= 8 ? b[i] : 8, wide});
    w += strips.back().cols;
    if (!wide) break;  // a narrow strip is always the last
    i += 1 + rows;
  }
  out->w = w;
  out->h = h;
  out->px.assign(size_t(w) * size_t(h) * 2, 0);
  int x0 = 0;
  for (const strip &st : strips) {
    for (int y = 0; y < h; y++) {
      const uint8_t *r = b + st.at + size_t(y) * (st.wide ? 6 : 3);
      uint32_t el[3];
      for (int k = 0; k < 3; k++) el[k] = st.wide ? uint32_t(r[2 * k] | r[2 * k + 1] << 8) : r[k];
      int bits = st.wide ? 16 : 8;
      for (int c = 0; c < st.cols; c++) {
        bool e[3];
        for (int k = 0; k < 3; k++) e[k] = (el[k] >> (bits - 1 - c)) & 1;
        uint8_t *d = &out->px[(size_t(y) * size_t(w) + size_t(x0 + c)) * 2];
        if (!e[0] && !e[1] && !e[2]) continue;  // transparent: alpha 0
        planes p = planesof(e, st.wide);
        int dark = int(p.p0) + int(p.p1);
        d[0] = uint8_t(dark == 0 ? 255 : dark == 1 ? 128 : 0);
        d[1] = 255;
      }
    }
    x0 += st.cols;
  }
  return true;
}

std::string sprite_literal(const std::string &bytes) {
  std::string s = "\"";
  bool escaped = false;  // the last byte was a decimal escape
  for (unsigned char c : bytes) {
    bool plain = c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && !(escaped && std::isdigit(c));
    if (plain) {
      s += char(c);
    } else {
      s += "\\" + std::to_string(c);
    }
    escaped = !plain;
  }
  return s + "\"";
}

namespace {

bool readone(const std::string &t, size_t *at, std::string *bytes, std::string *err) {
  char q = t[*at];
  size_t i = *at + 1;
  for (;;) {
    if (i >= t.size() || t[i] == '\n') {
      *err = "unfinished string";
      return false;
    }
    char c = t[i++];
    if (c == q) break;
    if (c != '\\') {
      *bytes += c;
      continue;
    }
    if (i >= t.size()) continue;
    char e = t[i++];
    static const char from[] = "abfnrtv\\\"'\n", to[] = "\a\b\f\n\r\t\v\\\"'\n";
    if (const char *p = e ? std::strchr(from, e) : nullptr) {
      *bytes += to[p - from];
    } else if (std::isdigit(static_cast<unsigned char>(e))) {
      int v = e - '0';
      for (int k = 0; k < 2 && i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); k++)
        v = v * 10 + (t[i++] - '0');
      if (v > 255) {
        *err = "escape sequence too large";
        return false;
      }
      *bytes += char(v);
    } else {
      *bytes += e;  // Lua 5.1 keeps an unknown escape's character
    }
  }
  *at = i;
  return true;
}

void blanks(const std::string &t, size_t *at) {
  while (*at < t.size() && std::isspace(static_cast<unsigned char>(t[*at]))) ++*at;
}

}  // namespace

bool sprite_readliteral(const std::string &text, size_t *at, std::string *bytes, std::string *err) {
  bytes->clear();
  blanks(text, at);
  if (*at >= text.size() || (text[*at] != '"' && text[*at] != '\'')) {
    *err = "a string literal (\"...\") expected";
    return false;
  }
  for (;;) {
    if (!readone(text, at, bytes, err)) return false;
    size_t next = *at;
    blanks(text, &next);
    if (text.compare(next, 2, "..") != 0) return true;
    size_t after = next + 2;
    blanks(text, &after);
    if (after >= text.size() || (text[after] != '"' && text[after] != '\'')) return true;
    *at = after;
  }
}
