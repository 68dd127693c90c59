// benchstat.h: the wall clock and the median, for the plain benchmark
// programs of this folder.
#pragma once

#include <algorithm>
#include <ctime>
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
