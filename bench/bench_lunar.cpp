// Cost of one LunarDate call, over every date of the table (1901-2050).
#include <chrono>
#include <cstdio>
#include <vector>

#include "lunar.h"

int main() {
  struct Ymd { int y, m, d; };
  static const int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::vector<Ymd> dates;
  for (int y = lunar::kFirstYear; y <= lunar::kLastYear; ++y)
    for (int m = 1; m <= 12; ++m) {
      // Gregorian leap rule: 2000 is leap (divisible by 400), 1900 is not (divisible by 100 only),
      // so February gets 29 days only in leap years.
      const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
      const int n = kLength[m - 1] + (m == 2 && leap ? 1 : 0);
      for (int d = 1; d <= n; ++d) dates.push_back({y, m, d});
    }

  using Clock = std::chrono::steady_clock;
  // The results are summed and printed so that the calls' values are used.
  long long checksum = 0;
  const int rounds = 40;
  const auto t0 = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const Ymd& x : dates) checksum += lunar::LunarDate(x.y, x.m, x.d);
  const auto t1 = Clock::now();

  // Floor: the same loop over the dates without the lookup.
  long long floorsum = 0;
  for (int r = 0; r < rounds; ++r)
    for (const Ymd& x : dates) floorsum += x.y * 10000 + x.m * 100 + x.d;
  const auto t2 = Clock::now();

  // Both timings divide by the same count: one year of 365 dates over 40 rounds gives 14,600
  // calls.
  const double calls = double(rounds) * double(dates.size());
  const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
  const double floorNs = std::chrono::duration<double, std::nano>(t2 - t1).count() / calls;
  std::printf("LunarDate: %.1f ns per call over %zu dates x %d rounds (loop floor %.2f ns; checksum %lld %lld)\n",
              ns, dates.size(), rounds, floorNs, checksum, floorsum);
  return 0;
}
