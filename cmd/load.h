// The load command: choose a profile, then monitor its server.
#pragma once

#include <string>
#include <vector>

#include "lib/cli/cli.h"

namespace cmd {

// The action of the load command; ignores its arguments.
void runLoad(cli::Command& command, const std::vector<std::string>& args);

}  // namespace cmd
