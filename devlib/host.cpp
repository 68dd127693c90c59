// host.cpp: the services the library's host handed over.
#include "devlib/host.h"

const devhost *g_host = nullptr;

void g_sethost(const devhost *h) { g_host = h; }
