#pragma once
#include <chrono>
#include <ctime>

namespace terval::test {

// A moment whose local time of day is h:m:s, whatever the machine's time
// zone, so that a verdict's time (and a screenshot of it) is the same on
// every run.
inline std::chrono::system_clock::time_point LocalTimeOfDay(int h, int m, int s) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 4;
  t.tm_mday = 14;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

}  // namespace terval::test
