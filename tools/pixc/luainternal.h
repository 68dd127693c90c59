// luainternal.h: the host compiler's internals that pixc reads.
#pragma once

extern "C" {
#include "lauxlib.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"
#include "lua.h"
}
