// run.h: runs a program to its end and keeps what it wrote.
#pragma once

#include <string>
#include <vector>

struct runresult {
  int status;  // exit status, or 128 + signal number
  std::string out, err;
};

// Runs argv[0] (a path) with argv and extra environment entries NAME=VALUE
// added to this process's environment.
runresult runprog(const std::vector<std::string> &argv, const std::vector<std::string> &env = {});

// A fresh directory under the system's temporary directory.
std::string scratchdir();
std::string readfile(const std::string &path);
void writefile(const std::string &path, const std::string &bytes);
