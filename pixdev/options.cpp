// options.cpp: the command line of `pixdev run`.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The options that take a value.
bool valued(const char *a) {
  static const char *const names[] = {"--image",  "--keys", "--random",  "--until", "--timeout",
                                      "--report", "--snap", "--variant", "--speed", "--exec",
                                      "--clock",  "--as",   "--expect"};
  for (const char *n : names)
    if (strcmp(a, n) == 0) return true;
  return false;
}

// The flags for scripts: --raw, --traceback, --no-wait, --watch.
bool scriptflag(const char *a, runopts *o) {
  if (strcmp(a, "--raw") == 0) return o->raw = true;
  if (strcmp(a, "--traceback") == 0) return o->traceback = true;
  if (strcmp(a, "--no-wait") == 0) return o->nowait = true;
  // Watching also sets nowait.
  if (strcmp(a, "--watch") == 0) return o->watch = o->nowait = true;
  return false;
}

}  // namespace

int run_parse(int argc, char **argv, runopts *o) {
  bool haveprog = false;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long long n;
    if (strcmp(a, "--headless") == 0) {
      o->headless = true;
      continue;
    }
    if (strcmp(a, "--realtime") == 0) {
      o->realtime = true;
      continue;
    }
    if (scriptflag(a, o)) continue;
    if (!v && valued(a)) return run_bad("missing value after", a);
    if (strcmp(a, "--image") == 0) {
      o->image = v;
    } else if (strcmp(a, "--keys") == 0) {
      o->keys = v;
    } else if (strcmp(a, "--random") == 0) {
      unsigned x[3];
      char tail;
      // The %c matches only if something follows the third number, making the count 4. %u accepts
      // a minus and wraps, hence the strchr.
      if (sscanf(v, "%u,%u,%u%c", &x[0], &x[1], &x[2], &tail) != 3 || x[0] > 255 || x[1] > 255 ||
          x[2] > 255 || strchr(v, '-'))
        return run_bad("--random wants three bytes A,B,C", v);
      o->randfixed = true;
      for (int k = 0; k < 3; k++) o->rand[k] = uint8_t(x[k]);
    } else if (strcmp(a, "--until") == 0) {
      // The limit keeps run_setup's product in range: 10^12 ms times 1000000 is 10^18, which fits
      // in 64 bits.
      if (!number(v, 1000000000000ull, &n)) return run_bad("--until wants device milliseconds", v);
      o->until = true;
      o->untilms = n;
    } else if (strcmp(a, "--timeout") == 0) {
      char *end;
      o->timeout = strtod(v, &end);
      // Written as a negated comparison so that NaN is refused too; an empty value reads as 0 and
      // fails here.
      if (*end || !(o->timeout > 0) || o->timeout > 1e6)
        return run_bad("--timeout wants seconds", v);
    } else if (strcmp(a, "--report") == 0) {
      if (strlen(v) >= size_t(HW_PATHLEN)) return run_bad("report path too long", v);
      o->report = v;
    } else if (strcmp(a, "--snap") == 0) {
      const char *colon = strchr(v, ':');
      char ms[32];
      // The first colon splits, so "1500:a:b.png" means 1500 ms and the file "a:b.png". The number
      // must leave room in ms for its ending zero.
      if (!colon || size_t(colon - v) >= sizeof ms || !colon[1])
        return run_bad("--snap wants MS:FILE.png", v);
      memcpy(ms, v, size_t(colon - v));
      ms[colon - v] = 0;
      if (!number(ms, 1000000000000ull, &n)) return run_bad("--snap wants MS:FILE.png", v);
      if (strlen(colon + 1) >= size_t(HW_PATHLEN)) return run_bad("snapshot path too long", v);
      // Checked before the store below, which would otherwise run past the array.
      if (o->nsnaps == HW_MAXSNAPS) return run_bad("too many snapshots", v);
      o->snaps[o->nsnaps++] = {n, colon + 1};
    } else if (strcmp(a, "--variant") == 0) {
      if (strcmp(v, "A") != 0 && strcmp(v, "B") != 0) return run_bad("--variant is A or B", v);
      o->variant = uint8_t(v[0]);
    } else if (strcmp(a, "--speed") == 0) {
      char *end;
      o->speed = strtod(v, &end);
      if (*end || !(o->speed >= 0.01) || o->speed > 1000)
        return run_bad("--speed wants a factor 0.01 to 1000", v);
    } else if (strcmp(a, "--as") == 0) {
      o->as = v;
    } else if (strcmp(a, "--expect") == 0) {
      o->expect = v;
    } else if (strcmp(a, "--exec") == 0) {
      o->exec = v;
    } else if (strcmp(a, "--clock") == 0) {
      if (!parseclock(v, &o->clock)) return run_bad("--clock wants HH:MM[:SS[.CC]]", v);
    } else if (a[0] == '-' && a[1] != 0) {
      return run_bad("unknown option", a);
    } else {
      // A lone "-" also lands here as a program name. haveprog is needed because o->program starts
      // out as "launcher", not null.
      if (haveprog) return run_bad("more than one program", a);
      o->program = a;
      haveprog = true;
      continue;
    }
    // Steps over the value just used; flags and the program name skip this by continue.
    i++;
  }
  return 0;
}
