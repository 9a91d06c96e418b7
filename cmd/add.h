// The add command: the profile entry form and the saving of a new profile.
#pragma once

#include <string>
#include <vector>

#include "lib/cli/cli.h"

namespace cmd {

// The action of the add command; ignores its arguments.
void runAdd(cli::Command& command, const std::vector<std::string>& args);

}  // namespace cmd
