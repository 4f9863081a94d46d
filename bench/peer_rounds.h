#pragma once
// What the peer benchmarks share: the median of a peer's rounds, and the
// load average printed beside every measurement.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tolvo::bench {

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline void printLoad(const char* when) {
#if !defined(_WIN32)
  double load[3] = {};
  if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
#else
  (void)when;
#endif
}

}  // namespace tolvo::bench
