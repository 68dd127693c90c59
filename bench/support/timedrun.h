// timedrun.h: programs run and timed by the benchmarks, as a user starts
// them: a process each, its output kept in a file.
#pragma once

#include <string>
#include <vector>

struct timedrun {
  int status = -1;  // exit status; -1 when it could not start or did not exit
  double wall = 0;  // seconds from its start to its end
  double cpu = 0;   // user and system seconds of it and the children it waited for
};

// Runs args (args[0] looked up in PATH) with standard output and error
// into the file out, and waits for it.
timedrun timeprog(const std::vector<std::string> &args, const std::string &out);
