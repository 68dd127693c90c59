// options.cpp: the command line of `pixdev run`, read from one table.
//
// A new option is one line of runoptions below (its name, how many values
// it takes, and what it does with them), a field of runopts in run.h, its
// lines in help.cpp's usage and help, and its entry in docs/pixdev.md.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/options.h"
#include "pixdev/run.h"

// Turns the arguments of `pixdev run` into a runopts and refuses the first bad one with a message
// and -1. run_parse walks argv once: flags set their field and move on, options with a value take
// the next argument, and a lone other word is the program. Texts are kept as pointers into argv,
// not copied, so argv must outlive the options.
int run_bad(const char *what, const char *arg) {
  fprintf(stderr, "pixdev run: %s: '%s' (pixdev --help)\n", what, arg ? arg : "");
  return -1;
}

namespace {

bool number(const char *s, unsigned long long max, unsigned long long *v) {
  char *end;
  errno = 0;
  // An empty string would otherwise pass as 0, and strtoull takes a minus sign and wraps the
  // value.
  if (!*s || *s == '-' || *s == '+') return false;
  *v = strtoull(s, &end, 10);
  return !*end && !errno && *v <= max;
}

bool parseclock(const char *s, uint32_t *out) {
  unsigned h = 0, m = 0, sec = 0, cs = 0;
  char tail = 0;
  // The minutes are required, seconds and hundredths optional: "9:30" gives 9 * 360000 + 30 * 6000
  // = 3420000 hundredths since midnight.
  int n = sscanf(s, "%2u:%2u:%2u.%2u%c", &h, &m, &sec, &cs, &tail);
  if (n < 2 || n > 4 || h > 23 || m > 59 || sec > 59 || cs > 99) return false;
  *out = h * 360000u + m * 6000u + sec * 100u + cs;
  return true;
}

// A file option's value: "-" only where it stands for standard input or
// output; elsewhere it is refused, never taken as a file's name.
int file(const char **field, const char *v, const char *refusal) {
  if (refusal && strcmp(v, "-") == 0) return run_bad(refusal, v);
  *field = v;
  return 0;
}

int random3(runopts *o, const char *v) {
  unsigned x[3];
  char tail;
  if (sscanf(v, "%u,%u,%u%c", &x[0], &x[1], &x[2], &tail) != 3 || x[0] > 255 || x[1] > 255 ||
      x[2] > 255 || strchr(v, '-'))
    return run_bad("--random wants three bytes A,B,C", v);
  o->randfixed = true;
  for (int k = 0; k < 3; k++) o->rand[k] = uint8_t(x[k]);
  return 0;
}

// What an output due at a device time is called in its option's messages.
struct timedkind {
  const char *opt;     // "--snap"
  const char *usage;   // "--snap wants MS:FILE.png"
  const char *format;  // "PNG"
  const char *what;    // "snapshot"
};

// Such an output, MS:FILE, added to list (*count of them so far).
int timedfile(const char *v, const timedkind &k, snapopt list[HW_MAXSNAPS], int *count) {
  const char *colon = strchr(v, ':');
  char ms[32];
  unsigned long long n;
  if (!colon || size_t(colon - v) >= sizeof ms || !colon[1]) return run_bad(k.usage, v);
  memcpy(ms, v, size_t(colon - v));
  ms[colon - v] = 0;
  if (!number(ms, 1000000000000ull, &n)) return run_bad(k.usage, v);
  char msg[96];
  if (strcmp(colon + 1, "-") == 0) {
    snprintf(msg, sizeof msg, "%s writes a %s file, not standard output", k.opt, k.format);
    return run_bad(msg, v);
  }
  if (strlen(colon + 1) >= size_t(HW_PATHLEN)) {
    snprintf(msg, sizeof msg, "%s path too long", k.what);
    return run_bad(msg, v);
  }
  if (*count == HW_MAXSNAPS) {
    snprintf(msg, sizeof msg, "too many %ss", k.what);
    return run_bad(msg, v);
  }
  list[(*count)++] = {n, colon + 1};
  return 0;
}

int snap(runopts *o, const char *v) {
  static const timedkind k = {"--snap", "--snap wants MS:FILE.png", "PNG", "snapshot"};
  return timedfile(v, k, o->snaps, &o->nsnaps);
}

int dump(runopts *o, const char *v) {
  static const timedkind k = {"--dump", "--dump wants MS:FILE.json", "JSON", "dump"};
  return timedfile(v, k, o->dumps, &o->ndumps);
}

int until(runopts *o, const char *v) {
  unsigned long long n;
  if (!number(v, 1000000000000ull, &n)) return run_bad("--until wants device milliseconds", v);
  o->until = true;
  o->untilms = n;
  return 0;
}

int report(runopts *o, const char *v) {
  if (strlen(v) >= size_t(HW_PATHLEN)) return run_bad("report path too long", v);
  o->report = v;
  return 0;
}

// An option of `pixdev run`: its name, the values it takes (0 or 1), and
// what it does with them: 0, or -1 after a message (run_bad).
struct runoption {
  const char *name;
  int nvalues;
  int (*take)(runopts *o, const char *v);
};

const runoption runoptions[] = {
    {"--headless", 0, [](runopts *o, const char *) { return o->headless = true, 0; }},
    {"--realtime", 0, [](runopts *o, const char *) { return o->realtime = true, 0; }},
    {"--raw", 0, [](runopts *o, const char *) { return o->raw = true, 0; }},
    {"--traceback", 0, [](runopts *o, const char *) { return o->traceback = true, 0; }},
    {"--strict", 0, [](runopts *o, const char *) { return o->strict = true, 0; }},
    {"--no-wait", 0, [](runopts *o, const char *) { return o->nowait = true, 0; }},
    {"--watch", 0, [](runopts *o, const char *) { return o->watch = o->nowait = true, 0; }},
    {"--device-waits", 0, [](runopts *o, const char *) { return o->devicewaits = true, 0; }},
    {"--image", 1,
     [](runopts *o, const char *v) {
       return file(&o->image, v, "the device image is a file, not standard input or output");
     }},
    {"--keys", 1, [](runopts *o, const char *v) { return o->keys = v, 0; }},
    {"--random", 1, random3},
    {"--until", 1, until},
    {"--timeout", 1,
     [](runopts *o, const char *v) {
       char *end;
       o->timeout = strtod(v, &end);
       if (*end || !(o->timeout > 0) || o->timeout > 1e6)
         return run_bad("--timeout wants seconds", v);
       return 0;
     }},
    {"--report", 1, report},
    {"--snap", 1, snap},
    {"--dump", 1, dump},
    {"--variant", 1,
     [](runopts *o, const char *v) {
       if (strcmp(v, "A") != 0 && strcmp(v, "B") != 0) return run_bad("--variant is A or B", v);
       o->variant = uint8_t(v[0]);
       return 0;
     }},
    {"--speed", 1,
     [](runopts *o, const char *v) {
       char *end;
       o->speed = strtod(v, &end);
       if (*end || !(o->speed >= 0.01) || o->speed > 1000)
         return run_bad("--speed wants a factor 0.01 to 1000", v);
       return 0;
     }},
    {"--as", 1, [](runopts *o, const char *v) { return o->as = v, 0; }},
    {"--expect", 1,
     [](runopts *o, const char *v) {
       return file(&o->expect, v, "--expect compares with a report file, not standard input");
     }},
    {"--exec", 1,
     [](runopts *o, const char *v) {
       return file(&o->exec, v, "--exec runs a host program file, not standard input");
     }},
    {"--clock", 1,
     [](runopts *o, const char *v) {
       return parseclock(v, &o->clock) ? 0 : run_bad("--clock wants HH:MM[:SS[.CC]]", v);
     }},
};
constexpr int NRUNOPTIONS = int(sizeof runoptions / sizeof runoptions[0]);

bool isstdio(const char *v) { return v && strcmp(v, "-") == 0; }

// Whether the program is a Lua source file: a script FILE (not a device
// program, not --exec or --raw) whose first byte does not begin a chunk.
bool sourcefile(const runopts *o) {
  if (o->exec || o->raw || isstdio(o->program) || strcmp(o->program, "launcher") == 0 ||
      strcmp(o->program, "PIXVM") == 0)
    return false;
  FILE *f = fopen(o->program, "rb");
  if (!f) return false;
  int c = fgetc(f);
  fclose(f);
  return c != EOF && c != 0x1B;
}

// The runtime's fixed waits: --device-waits keeps them, which --no-wait
// and --watch let pass; a source file run in a front end lets them pass
// unless --device-waits is given.
int waits(runopts *o) {
  if (o->devicewaits && o->nowait)
    return run_bad("--device-waits keeps the waits that --no-wait and --watch let pass",
                   o->watch ? "--watch" : "--no-wait");
  if (!o->headless && !o->devicewaits && !o->nowait && sourcefile(o))
    o->nowait = o->waitsbydefault = true;
  return 0;
}

// Where "-" stands for standard input or output, what the rest of the
// command line allows: standard input is read once, and only in a
// headless run (a front end reads its keys from the terminal); --expect
// reads its report back, which standard output cannot give.
int stdiouse(const runopts *o) {
  if (isstdio(o->program) && isstdio(o->keys))
    return run_bad("standard input is read once, by --keys or by the program", "-");
  if ((isstdio(o->program) || isstdio(o->keys)) && !o->headless)
    return run_bad(
        "'-' (standard input) is for headless runs; a front end reads its keys from "
        "the terminal",
        "-");
  if (isstdio(o->report) && o->expect)
    return run_bad("--expect reads the report back, which standard output cannot give",
                   "--report -");
  return 0;
}

}  // namespace

int run_parse(int argc, char **argv, runopts *o) {
  cliopt table[NRUNOPTIONS];
  for (int i = 0; i < NRUNOPTIONS; i++) table[i] = {runoptions[i].name, runoptions[i].nvalues, i};
  bool haveprog = false;
  cliparse p = cli_begin(argc, argv);
  for (int got; (got = cli_next(&p, table)) != CLI_DONE;) {
    if (got >= 0) {
      if (runoptions[got].take(o, p.value[0]) != 0) return -1;
    } else if (got == CLI_OPERAND) {
      if (haveprog) return run_bad("more than one program", p.value[0]);
      o->program = p.value[0];
      haveprog = true;
    } else if (got == CLI_NOVALUE) {
      return run_bad("missing value after", p.word);
    } else if (got == CLI_EXTRA) {
      return run_bad("an option that takes no value", p.word);
    } else {
      return run_bad("unknown option", p.word);
    }
  }
  if (int rc = stdiouse(o); rc != 0) return rc;
  return waits(o);
}
