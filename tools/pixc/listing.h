// listing.h: the listing of compiled functions, as a stock luac -l gives.
#pragma once

#include "tools/pixc/luainternal.h"

#include <cstdio>

// Lists F and, after it, every function nested in it.
void listfunction(std::FILE *out, const Proto *f);
