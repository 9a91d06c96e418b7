// The load command: choose a profile, then monitor its server.
#pragma once

#include <string>
#include <vector>

#include "lib/cli/cli.h"

namespace cmd {

// The action of the load command; ignores its arguments. Lists the hosts
// directory, runs the chooser, reads and decodes the chosen profile, and runs
// the session monitor on it. Returns normally (exit status 0) when the
// chooser ends without a name or the monitor ends; ends the process with exit
// status 1 when the chooser's loop fails, the profile can't be read or
// decoded, or the monitor can't take over the terminal.
void runLoad(cli::Command& command, const std::vector<std::string>& args);

// The whole content of the file at `path`, or nothing when it can't be read:
// when it is missing, is no regular file (a directory, a named pipe, a
// device, also through a symbolic link) or is larger than 1 MiB, or a read
// fails. Never waits and never reads without end.
std::string readProfileFile(const std::string& path);

}  // namespace cmd
