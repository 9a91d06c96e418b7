// The local time of day for the status lines.
#include "internal/gui/clock.h"

#include <ctime>

namespace gui {

std::string clockNow() { return clockIn(0); }

std::string clockIn(int64_t seconds) {
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

}  // namespace gui
