// The settings initialisation that runs before every command's action.
#include "cmd/config.h"

namespace cmd {

void initConfig() {}

}  // namespace cmd
