// json.h: a small JSON value, its reader and its writer, for the Debug
// Adapter Protocol's messages.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

struct jvalue {
  enum kind { NUL, BOOL, NUM, STR, ARR, OBJ } k = NUL;
  bool b = false;
  double n = 0;
  std::string s;
  std::vector<jvalue> a;
  std::vector<std::pair<std::string, jvalue>> o;  // in the order written

  // The member named key, or a shared null.
  const jvalue &operator[](const char *key) const;
  // Sets member key (replacing one of that name) and returns it.
  jvalue &set(const char *key, jvalue v);
  bool has(const char *key) const;
  double num(double otherwise = 0) const { return k == NUM ? n : otherwise; }
  const std::string &str() const;
};

jvalue jnull();
jvalue jbool(bool b);
jvalue jnum(double n);
jvalue jstr(const std::string &s);
jvalue jarr();
jvalue jobj();

// Reads the JSON text text[0..n). False (and *v untouched) when it is not
// one JSON value, or nests deeper than 64.
bool json_read(const char *text, size_t n, jvalue *v);

// The JSON text of v.
std::string json_write(const jvalue &v);
