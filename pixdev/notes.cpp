// notes.cpp: the program's lines for pixdev's standard error, from the
// host channel: notes (HC_NOTE) and strict mode's lines (HC_STRICT).
//
// A strict line comes once when first said, and again with its count at
// the program's end when it was said more than once; one still waiting to
// be shown is shown once, with the count.
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "platform/hostchan.h"
#include "pixdev/inspector.h"
#include "pixdev/run.h"

namespace {

struct note {
  std::string text;
  uint32_t count;  // times said, as last heard
  uint32_t shown;  // the count when last shown (0: not yet)
  bool strict;
};
std::vector<note> notes;

}  // namespace

void run_notespacket(const uint8_t *p, size_t n) {
  if (run_inspectpacket(p, n)) return;  // the inspector's, kept for the front ends
  if (n < 1 || (p[0] != HC_NOTE && p[0] != HC_STRICT)) return;
  hcin r = hc_reader(p + 1, uint32_t(n - 1));
  uint32_t count = p[0] == HC_STRICT ? hc_getu32(&r) : 1;
  uint32_t len;
  const char *s = hc_getstr(&r, &len);
  if (r.bad) return;
  std::string text(s, len);
  if (p[0] == HC_STRICT)
    for (note &o : notes)
      if (o.strict && o.text == text) {
        if (count > o.count) o.count = count;
        return;
      }
  notes.push_back({text, count, 0, p[0] == HC_STRICT});
}

void run_notesdrain(int fd) {
  static uint8_t in[HC_MAX];
  ssize_t k;
  while (fd >= 0 && (k = recv(fd, in, sizeof in, MSG_DONTWAIT)) > 0) run_notespacket(in, size_t(k));
}

void run_notesflush(bool final) {
  for (note &o : notes) {
    if (o.shown == 0) {
      // A note that begins with a newline follows a line the program left
      // open: the newline goes before pixdev's prefix.
      bool open = !o.text.empty() && o.text[0] == '\n';
      const char *text = o.text.c_str() + (open ? 1 : 0);
      if (o.count > 1)
        fprintf(stderr, "%spixdev: %s (%u times)\n", open ? "\n" : "", text, o.count);
      else
        fprintf(stderr, "%spixdev: %s\n", open ? "\n" : "", text);
      o.shown = o.count;
    } else if (final && o.count > o.shown) {
      fprintf(stderr, "pixdev: %s (%u times in all)\n", o.text.c_str(), o.count);
      o.shown = o.count;
    }
  }
  if (final) notes.clear();
  fflush(stderr);
}
