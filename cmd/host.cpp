// The host chooser: the model the load command runs to pick a profile name.
#include "cmd/host.h"

namespace cmd {

void computeStyles() {}

}  // namespace cmd
