// The local time of day as the monitor's status lines show it.
#pragma once

#include <string>

namespace gui {

// Now, as HH:MM:SS in local time.
std::string clockNow();

}  // namespace gui
