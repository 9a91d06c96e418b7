// The command tree of vantrel and its entry, Execute.
#include "cmd/root.h"

namespace cmd {

void Execute(int, char**) {}

}  // namespace cmd
