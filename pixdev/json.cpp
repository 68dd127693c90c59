// json.cpp: JSON text to values and back (json.h).
#include "pixdev/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Parses JSON text by recursive descent and prints values back as compact text. json_read sets up
// a reader as the cursor; value looks at the next character and hands on to composite, string,
// number or word, and composite calls value again for what it contains. A failed parse may leave
// the cursor and its output half done, so json_read builds into a local and moves it out only on
// success. Writing recurses the same way in write, which appends to one string.
const jvalue nullvalue;
const std::string emptystr;

// p is the next unread byte and end is one past the last. The text needs no terminating zero, so a
// read through p must follow a check against end. depth counts the arrays and objects now open.
struct reader {
  const char *p, *end;
  int depth;
};

void skipspace(reader *r) {
  while (r->p < r->end && (*r->p == ' ' || *r->p == '\t' || *r->p == '\n' || *r->p == '\r')) r->p++;
}

// Moves on only when all of w matches. What follows is not looked at: in "truex" the x is left for
// composite or json_read to reject.
bool word(reader *r, const char *w) {
  size_t n = strlen(w);
  if (size_t(r->end - r->p) < n || memcmp(r->p, w, n) != 0) return false;
  r->p += n;
  return true;
}

int hexdigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends code point c as one to four bytes, six bits in each byte after the first. 0x20AC becomes
// E2 82 AC.
void utf8(std::string &s, uint32_t c) {
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xF0 | (c >> 18));
    s += char(0x80 | ((c >> 12) & 0x3F));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
}

bool hex4(reader *r, uint32_t *c) {
  if (r->end - r->p < 4) return false;
  *c = 0;
  for (int i = 0; i < 4; i++) {
    int d = hexdigit(r->p[i]);
    if (d < 0) return false;
    *c = *c * 16 + uint32_t(d);
  }
  // The cursor moves only once all four digits have proved good.
  r->p += 4;
  return true;
}

bool string(reader *r, std::string *s) {
  if (r->p >= r->end || *r->p != '"') return false;
  r->p++;
  while (r->p < r->end && *r->p != '"') {
    // Unsigned, so that bytes from 0x80 up do not turn negative and fail the control character
    // test below.
    unsigned char c = static_cast<unsigned char>(*r->p++);
    if (c < 0x20) return false;
    if (c != '\\') {
      *s += char(c);
      continue;
    }
    if (r->p >= r->end) return false;
    char e = *r->p++;
    switch (e) {
      case '"':
        *s += '"';
        break;
      case '\\':
        *s += '\\';
        break;
      case '/':
        *s += '/';
        break;
      case 'b':
        *s += '\b';
        break;
      case 'f':
        *s += '\f';
        break;
      case 'n':
        *s += '\n';
        break;
      case 'r':
        *s += '\r';
        break;
      case 't':
        *s += '\t';
        break;
      case 'u': {
        uint32_t u;
        if (!hex4(r, &u)) return false;
        if (u >= 0xD800 && u < 0xDC00 && r->end - r->p >= 6 && r->p[0] == '\\' && r->p[1] == 'u') {
          r->p += 2;
          uint32_t lo;
          if (!hex4(r, &lo) || lo < 0xDC00 || lo >= 0xE000) return false;
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        }
        utf8(*s, u);
        break;
      }
      default:
        return false;
    }
  }
  if (r->p >= r->end) return false;
  r->p++;
  return true;
}

bool value(reader *r, jvalue *v);

bool number(reader *r, jvalue *v) {
  const char *q = r->p;
  if (q < r->end && *q == '-') q++;
  if (q >= r->end || !(*q >= '0' && *q <= '9')) return false;
  // Gathers the characters a number may hold without checking their order; strtod judges the
  // shape. For "1-2" it stops at the second sign, so *end is not zero and the text is refused.
  while (q < r->end && ((*q >= '0' && *q <= '9') || *q == '.' || *q == 'e' || *q == 'E' ||
                        *q == '+' || *q == '-'))
    q++;
  // strtod needs a terminating zero, which the reader's text may lack, hence the copy.
  std::string t(r->p, q);
  char *end;
  double d = strtod(t.c_str(), &end);
  // An overflow such as 1e999 comes back as infinity and is refused here.
  if (*end || !std::isfinite(d)) return false;
  v->k = jvalue::NUM;
  v->n = d;
  r->p = q;
  return true;
}

bool composite(reader *r, jvalue *v) {
  // Bounds the recursion between value and composite. The count is lowered only on success, since
  // a failure ends the whole parse.
  if (++r->depth > 64) return false;
  bool obj = *r->p++ == '{';
  char close = obj ? '}' : ']';
  v->k = obj ? jvalue::OBJ : jvalue::ARR;
  skipspace(r);
  // The empty case is settled before the loop, where a value must follow each comma; so "[]" is
  // read but "[1,]" is refused.
  if (r->p < r->end && *r->p == close) {
    r->p++;
    r->depth--;
    return true;
  }
  for (;;) {
    skipspace(r);
    if (obj) {
      std::string key;
      if (!string(r, &key)) return false;
      skipspace(r);
      if (r->p >= r->end || *r->p++ != ':') return false;
      jvalue m;
      if (!value(r, &m)) return false;
      // Duplicate keys are all kept in order; lookups then find the first.
      v->o.emplace_back(std::move(key), std::move(m));
    } else {
      jvalue m;
      if (!value(r, &m)) return false;
      v->a.push_back(std::move(m));
    }
    skipspace(r);
    if (r->p >= r->end) return false;
    char c = *r->p++;
    if (c == close) break;
    if (c != ',') return false;
  }
  r->depth--;
  return true;
}

bool value(reader *r, jvalue *v) {
  skipspace(r);
  if (r->p >= r->end) return false;
  switch (*r->p) {
    case '{':
    case '[':
      return composite(r, v);
    case '"':
      v->k = jvalue::STR;
      return string(r, &v->s);
    case 't':
      v->k = jvalue::BOOL;
      v->b = true;
      return word(r, "true");
    case 'f':
      v->k = jvalue::BOOL;
      // b is left alone: callers pass a fresh jvalue, whose b is false and whose kind is NUL,
      // which the null case below relies on too.
      return word(r, "false");
    case 'n':
      return word(r, "null");
    default:
      return number(r, v);
  }
}

void writestr(std::string &o, const std::string &s) {
  o += '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += char(c);
    } else if (c == '\n') {
      o += "\\n";
    } else if (c == '\r') {
      o += "\\r";
    } else if (c == '\t') {
      o += "\\t";
    } else if (c < 0x20) {
      char e[8];
      snprintf(e, sizeof e, "\\u%04x", unsigned(c));
      o += e;
    } else {
      o += char(c);
    }
  }
  o += '"';
}

void write(std::string &o, const jvalue &v) {
  switch (v.k) {
    case jvalue::NUL:
      o += "null";
      return;
    case jvalue::BOOL:
      o += v.b ? "true" : "false";
      return;
    case jvalue::NUM: {
      char b[32];
      // Whole numbers below 1e15 print plainly, 3.0 as "3". Others get 17 significant digits,
      // enough for a double to read back as the same value.
      if (v.n == std::floor(v.n) && std::fabs(v.n) < 1e15)
        snprintf(b, sizeof b, "%.0f", v.n);
      else
        snprintf(b, sizeof b, "%.17g", v.n);
      o += b;
      return;
    }
    case jvalue::STR:
      writestr(o, v.s);
      return;
    case jvalue::ARR:
      o += '[';
      for (size_t i = 0; i < v.a.size(); i++) {
        if (i) o += ',';
        write(o, v.a[i]);
      }
      o += ']';
      return;
    case jvalue::OBJ:
      o += '{';
      for (size_t i = 0; i < v.o.size(); i++) {
        if (i) o += ',';
        writestr(o, v.o[i].first);
        o += ':';
        write(o, v.o[i].second);
      }
      o += '}';
      return;
  }
}

}  // namespace

// Returns a reference even when nothing matches, so lookups chain: v["a"]["b"] gives null when "a"
// is missing or no object.
const jvalue &jvalue::operator[](const char *key) const {
  if (k == OBJ)
    for (const auto &m : o)
      if (m.first == key) return m.second;
  return nullvalue;
}

// Makes the value an object whatever its kind was. The returned reference lasts only until a later
// set adds a member, as the vector may then move its elements.
jvalue &jvalue::set(const char *key, jvalue v) {
  k = OBJ;
  for (auto &m : o)
    if (m.first == key) return m.second = std::move(v);
  o.emplace_back(key, std::move(v));
  return o.back().second;
}

bool jvalue::has(const char *key) const {
  if (k == OBJ)
    for (const auto &m : o)
      if (m.first == key) return true;
  return false;
}

const std::string &jvalue::str() const { return k == STR ? s : emptystr; }

jvalue jnull() { return jvalue(); }
jvalue jbool(bool b) {
  jvalue v;
  v.k = jvalue::BOOL;
  v.b = b;
  return v;
}
jvalue jnum(double n) {
  jvalue v;
  v.k = jvalue::NUM;
  v.n = n;
  return v;
}
jvalue jstr(const std::string &s) {
  jvalue v;
  v.k = jvalue::STR;
  v.s = s;
  return v;
}
jvalue jarr() {
  jvalue v;
  v.k = jvalue::ARR;
  return v;
}
jvalue jobj() {
  jvalue v;
  v.k = jvalue::OBJ;
  return v;
}

bool json_read(const char *text, size_t n, jvalue *v) {
  reader r{text, text + n, 0};
  jvalue out;
  if (!value(&r, &out)) return false;
  skipspace(&r);
  // Only blanks may follow the value: "1 2" fails here.
  if (r.p != r.end) return false;
  *v = std::move(out);
  return true;
}

std::string json_write(const jvalue &v) {
  std::string o;
  write(o, v);
  return o;
}
