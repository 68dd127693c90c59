// devhost.cpp: the services PIXVM gives the device library.
#include "runtime/host.h"

#include <cstring>

#include "platform/dos.h"

namespace {

// A strict-mode line to pixdev, over the host channel.
void say(uint32_t count, const char *line) {
  static hcout out;
  hc_begin(&out, HC_STRICT);
  hc_putu32(&out, count);
  hc_putcstr(&out, line);
  hc_send(out.b, out.n);
}

}  // namespace

const devhost rt_devhost = {clockwait, putvect, unhookvectors, devroom, say};
