// inspect.cpp: PIXVM's own state for pixdev's inspector and the dumps, in
// the device's terms.
#include "runtime/inspect.h"

#include <cstddef>
#include <cstdint>

#include "devlib/display.h"
#include "devlib/gbind.h"
#include "platform/dos.h"
#include "runtime/heap.h"
#include "runtime/host.h"

namespace {

// Host bytes of the arena as the device's bytes, as devroom scales them.
uint32_t devbytes(uint32_t n) { return uint32_t(uint64_t(n) * DEVROOM / HEAPSIZE); }

void tell(hcstate *s) {
  s->mode = drawmode == BUFFERED ? HC_MODE_BUFFERED : HC_MODE_DIRECT;
  s->room = devroom();
  s->used = devbytes(heapused());
  s->peak = devbytes(heappeak());
  for (uint8_t n = 1; n <= 5; n++) {
    size_t len = 0;
    s->slot[n - 1] = slotbytes(n, &len);
    s->slotlen[n - 1] = uint32_t(len);
  }
}

}  // namespace

void rt_inspect(bool on) { hc_onstate(on ? tell : nullptr); }
