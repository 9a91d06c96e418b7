// The add command: the profile entry form and the saving of a new profile.
#include "cmd/add.h"

namespace cmd {

void runAdd(cli::Command&, const std::vector<std::string>&) {}

}  // namespace cmd
