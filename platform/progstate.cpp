// progstate.cpp: the running program's own part of the device's state (its
// drawing mode, script heap and sprite slots), which only it knows: sent to
// pixdev over the host channel when it changed, and given to the dumps.
//
// A tick only marks the state due (in real time the tick comes in a signal
// handler, where the program's heap and slots may be half-changed); the
// program's next call into the platform, at a point where they are whole,
// asks for it and sends what differs from what was last sent.
#include <string>

#include "device/inspect.h"
#include "device/runctl.h"
#include "platform/dos.h"
#include "platform/internal.h"

namespace {

void (*statefn)(hcstate *) = nullptr;

// What pixdev was last sent; a packet that found no room is sent again at
// the next tick.
struct sentstate {
  bool mode, heap;  // sent at least once
  uint8_t drawmode;
  uint32_t room, used, peak;
  std::string slot[5];
} sent;

bool sendmode(const hcstate &s) {
  hcout o;
  hc_begin(&o, HC_MODE);
  hc_putu8(&o, s.mode);
  return hc_send(o.b, o.n) == 0;
}

bool sendheap(const hcstate &s) {
  hcout o;
  hc_begin(&o, HC_HEAP);
  hc_putu32(&o, s.room);
  hc_putu32(&o, s.used);
  hc_putu32(&o, s.peak);
  return hc_send(o.b, o.n) == 0;
}

bool sendslot(const hcstate &s, int k) {
  static hcout o;
  uint32_t len = s.slot[k] ? s.slotlen[k] : 0;
  hc_begin(&o, HC_SLOTS);
  hc_putu8(&o, uint8_t(k + 1));
  hc_putu32(&o, len);
  hc_putstr(&o, s.slot[k], len < HC_SLOTMAX ? len : HC_SLOTMAX);
  return hc_send(o.b, o.n) == 0;
}

// The program's part of a dump's record.
void statefill(inspectrec *r) {
  r->known = statefn != nullptr;
  if (!statefn) return;
  hcstate s{};
  statefn(&s);
  r->mode = s.mode == HC_MODE_BUFFERED ? INSPECT_BUFFERED : INSPECT_DIRECT;
  r->room = s.room;
  r->used = s.used;
  r->peak = s.peak;
  for (int k = 0; k < INSPECT_SLOTS; k++)
    r->slot[k] = {s.slot[k], s.slot[k] ? s.slotlen[k] : 0, s.slot[k] ? s.slotlen[k] : 0};
}

}  // namespace

void hc_onstate(void (*fn)(hcstate *)) { statefn = fn; }

namespace pixplat {

volatile sig_atomic_t statedue = 0;

void inspecttick() {
  inspect_tick(mem, hw);
  if (statefn && (hw->runflags & RUNFLAG_INSPECT)) statedue = 1;
  if (hw->clockmode == CLOCK_VIRTUAL && hw->ndumps) runctl_dumps(mem, hw, now, statefill);
}

void statesend() {
  statedue = 0;
  if (!statefn) return;
  hcstate s{};
  statefn(&s);
  if ((!sent.mode || s.mode != sent.drawmode) && sendmode(s)) {
    sent.mode = true;
    sent.drawmode = s.mode;
  }
  if ((!sent.heap || s.room != sent.room || s.used != sent.used || s.peak != sent.peak) &&
      sendheap(s)) {
    sent.heap = true;
    sent.room = s.room;
    sent.used = s.used;
    sent.peak = s.peak;
  }
  for (int k = 0; k < 5; k++) {
    uint32_t len = s.slot[k] ? s.slotlen[k] : 0;
    std::string &was = sent.slot[k];
    if (was.size() == len &&
        (len == 0 || was.compare(0, len, reinterpret_cast<const char *>(s.slot[k]), len) == 0))
      continue;
    if (sendslot(s, k)) was.assign(reinterpret_cast<const char *>(s.slot[k]), len);
  }
}

}  // namespace pixplat
