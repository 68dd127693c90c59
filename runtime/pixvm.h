// pixvm.h: the main program of PIXVM as a function, so that tests can run
// it in-process (under a small heap, say) as well as through the executable.
#pragma once

// Runs PIXVM with its command line; returns the exit status, or ends the
// process itself (panic, g.misc(3)).
int pixvm(int argc, char **argv);
