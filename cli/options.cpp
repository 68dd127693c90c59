// options.cpp: the host commands' command line (see options.h).
#include "cli/options.h"

#include <cstring>

namespace {

const cliopt *find(const cliopt *table, int n, const char *name, size_t len) {
  for (int i = 0; i < n; i++)
    if (strlen(table[i].name) == len && strncmp(table[i].name, name, len) == 0) return &table[i];
  return nullptr;
}

// The values of o: the first from inl (the rest of its word) when there is
// one, the others from the next words, taken as they are ("-5", "--").
int take(cliparse *p, const cliopt *o, const char *inl) {
  p->opt = o;
  int k = 0;
  if (inl) {
    if (o->nvalues == 0) return CLI_EXTRA;
    p->value[k++] = inl;
  }
  while (k < o->nvalues) {
    if (p->next >= p->argc) return CLI_NOVALUE;
    p->value[k++] = p->argv[p->next++];
  }
  return o->id;
}

// The next letter of a word of short options; word stays the whole word,
// so that an unknown letter is named with what was written around it.
int shortopt(cliparse *p, const cliopt *table, int n) {
  p->shortword[0] = '-';
  p->shortword[1] = *p->cluster++;
  p->shortword[2] = 0;
  const cliopt *o = find(table, n, p->shortword, 2);
  if (!o) {
    p->cluster = nullptr;
    return CLI_UNKNOWN;
  }
  const char *inl = o->nvalues > 0 && *p->cluster ? p->cluster : nullptr;
  if (o->nvalues > 0) p->cluster = nullptr;
  return take(p, o, inl);
}

}  // namespace

cliparse cli_begin(int argc, char **argv, int first) {
  cliparse p{};
  p.argc = argc;
  p.argv = argv;
  p.next = first;
  return p;
}

int cli_next(cliparse *p, const cliopt *table, int n) {
  p->opt = nullptr;
  p->value[0] = p->value[1] = nullptr;
  if (p->cluster && *p->cluster) return shortopt(p, table, n);
  p->cluster = nullptr;
  for (;;) {
    if (p->next >= p->argc) return CLI_DONE;
    const char *w = p->argv[p->next++];
    p->word = w;
    if (p->ended || w[0] != '-' || w[1] == 0) {
      p->value[0] = w;
      return CLI_OPERAND;
    }
    if (strcmp(w, "--") != 0) break;
    p->ended = true;
  }
  const char *w = p->word;
  if (w[1] == '-') {
    const char *eq = strchr(w, '=');
    const cliopt *o = find(table, n, w, eq ? size_t(eq - w) : strlen(w));
    return o ? take(p, o, eq ? eq + 1 : nullptr) : CLI_UNKNOWN;
  }
  if (strlen(w) > 2)
    if (const cliopt *o = find(table, n, w, strlen(w))) return take(p, o, nullptr);
  p->cluster = w + 1;
  return shortopt(p, table, n);
}

const char *cli_why(int got) {
  if (got == CLI_NOVALUE) return "a value is missing after ";
  if (got == CLI_EXTRA) return "an option that takes no value: ";
  return "unknown option ";
}
