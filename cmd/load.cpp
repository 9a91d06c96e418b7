// The load command: choose a profile, then monitor its server.
#include "cmd/load.h"

namespace cmd {

void runLoad(cli::Command&, const std::vector<std::string>&) {}

}  // namespace cmd
