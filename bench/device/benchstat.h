// benchstat.h: the wall clock and the median, for the plain benchmark
// programs of this folder.
#pragma once

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

// Seconds on the monotonic clock.
inline double wallnow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The middle value of v (the upper one of an even count); v is not empty.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The builds a benchmark runs: its own bin folder or --bin DIR's, then with
// --before DIR an earlier build's, run in turn with it. Takes the options
// off the front of argc and argv.
inline std::vector<std::string> buildsof(int &argc, char **&argv, const char *own) {
  std::string bin = own, before;
  for (; argc > 2; argc -= 2, argv += 2) {
    std::string opt = argv[1];
    if (opt == "--bin")
      bin = argv[2];
    else if (opt == "--before")
      before = argv[2];
    else
      break;
  }
  std::vector<std::string> bins = {bin};
  if (!before.empty()) bins.push_back(before);
  return bins;
}
