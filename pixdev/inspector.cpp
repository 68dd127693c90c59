// inspector.cpp: the latest drawing mode, heap figures and sprite slots the
// running program sent, kept for the front ends' inspector.
#include "pixdev/inspector.h"

#include <string>

#include "platform/hostchan.h"

// Holds one record of what the program last reported: packets replace parts of it, a request
// copies it out beside the figures read from the image, and forgetting resets it between programs.
// A malformed packet of a known kind is consumed but leaves the record as it was.
static_assert(INSPECT_SLOTMAX == HC_SLOTMAX,
              "a slot's bytes travel whole up to the record's bound");

namespace {

struct heard {
  bool known;  // a HC_HEAP came from the program running now
  uint8_t mode;
  uint32_t room, used, peak;
  std::string slot[INSPECT_SLOTS];
  uint32_t len[INSPECT_SLOTS];  // the strings' true lengths
};
heard latest;

}  // namespace

void run_inspect(const uint8_t *mem, const hwpage *hw, inspectrec *r) {
  inspect_fromimage(mem, hw, r);
  r->known = latest.known;
  r->mode = latest.mode;
  r->room = latest.room;
  r->used = latest.used;
  r->peak = latest.peak;
  for (int k = 0; k < INSPECT_SLOTS; k++) {
    const std::string &s = latest.slot[k];
    bool empty = latest.len[k] == 0;
    // A null pointer marks an empty slot. The two sizes differ when only part of a slot was sent,
    // as with 300 bytes held of 1000.
    r->slot[k] = {empty ? nullptr : reinterpret_cast<const uint8_t *>(s.data()), uint32_t(s.size()),
                  latest.len[k]};
  }
}

bool run_inspectpacket(const uint8_t *p, size_t n) {
  if (n < 1 || n > HC_MAX) return false;
  hcin r = hc_reader(p + 1, uint32_t(n - 1));
  switch (p[0]) {
    case HC_HEAP: {
      uint32_t room = hc_getu32(&r), used = hc_getu32(&r), peak = hc_getu32(&r);
      // All three figures are read before any is stored, so a short packet cannot leave a mix of
      // old and new.
      if (r.bad) return true;
      latest.known = true;
      latest.room = room;
      latest.used = used;
      latest.peak = peak;
      return true;
    }
    case HC_MODE: {
      uint8_t m = hc_getu8(&r);
      if (!r.bad) latest.mode = m == HC_MODE_BUFFERED ? INSPECT_BUFFERED : INSPECT_DIRECT;
      return true;
    }
    case HC_SLOTS: {
      uint8_t k = hc_getu8(&r);
      uint32_t len = hc_getu32(&r), got;
      const char *s = hc_getstr(&r, &got);
      // Slots count from 1 in the packet, so 0 must be refused before k - 1 is used as an index.
      if (r.bad || k < 1 || k > INSPECT_SLOTS || got > len || got > HC_SLOTMAX) return true;
      latest.slot[k - 1].assign(s, got);
      latest.len[k - 1] = len;
      return true;
    }
    default:
      return false;
  }
}

void run_inspectforget() { latest = heard{}; }
