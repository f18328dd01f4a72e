#pragma once
// Timing helpers of the benchmarks.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace bench {
using Clock = std::chrono::steady_clock;
// Milliseconds from a to b, or from t0 to now.
inline double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}
inline double Ms(Clock::time_point t0) { return Ms(t0, Clock::now()); }
// The middle value (the upper one of an even count); 0 for none.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
// A line of /proc/self/status in kB ("VmHWM", "VmRSS"), or -1.
inline long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string k = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(k, 0) == 0) return std::stol(line.substr(k.size()));
  return -1;
}
}  // namespace bench
