// version.cpp: the version the host commands print (see version.h). The
// build writes cli/versionid.h at every build, from cmake/version.cmake.
#include "cli/version.h"

#include <cstdio>

#include "cli/versionid.h"

const char *cli_version() { return PIX_VERSION_ID; }

void cli_printversion(const char *command) { std::printf("%s %s\n", command, PIX_VERSION_ID); }
