// front.cpp: entry points of the front ends (filled in as they land).
#include "front.h"

int front_window(frontview *) { return FRONT_NODISPLAY; }
int front_terminal(frontview *) { return FRONT_NODISPLAY; }
const char *front_keyhelp() { return ""; }
