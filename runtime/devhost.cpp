// devhost.cpp: the services PIXVM gives the device library.
#include "runtime/host.h"

const devhost rt_devhost = {clockwait, putvect, unhookvectors, devroom};
