// The local time of day for the status lines.
#include "internal/gui/clock.h"

#include <chrono>
#include <ctime>

namespace gui {

// Turns seconds since 1970 into local time of day text, from the current clock plus an offset or
// from a given microsecond count.
std::string clockNow() { return clockIn(0); }

int64_t wallMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string clockAt(int64_t micros) {
  // Drops the fraction rather than rounding: 1999999 gives second 1.
  std::time_t t = static_cast<std::time_t>(micros / 1000000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

std::string clockIn(int64_t seconds) {
  // A negative offset gives a past time; the date is lost, so 86400 usually reads like now.
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

}  // namespace gui
