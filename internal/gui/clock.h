// The local time of day as the monitor's status lines show it.
#pragma once

#include <cstdint>
#include <string>

namespace gui {

// Now, as HH:MM:SS in local time.
std::string clockNow();

// The time `seconds` from now, as HH:MM:SS in local time.
std::string clockIn(int64_t seconds);

// The wall clock now, in microseconds since 1970.
int64_t wallMicros();

// The time `micros` (microseconds since 1970), as HH:MM:SS in local time.
std::string clockAt(int64_t micros);

}  // namespace gui
