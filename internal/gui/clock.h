// The local time of day as the monitor's status lines show it.
#pragma once

#include <cstdint>
#include <string>

namespace gui {

// Now, as HH:MM:SS in local time.
std::string clockNow();

// The time `seconds` from now, as HH:MM:SS in local time.
std::string clockIn(int64_t seconds);

}  // namespace gui
