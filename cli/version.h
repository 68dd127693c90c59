// version.h: the version the host commands print for --version.
#pragma once

// "0.3.0", the project's version, followed in a build from a git work tree
// by the commit it was built from: "0.3.0 (g1234abc)", "-dirty" added when
// the tree had changes.
const char *cli_version();

// Prints "COMMAND VERSION" as one line on standard output.
void cli_printversion(const char *command);
