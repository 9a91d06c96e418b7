// The host chooser: the model the load command runs to pick a profile name.
#pragma once

namespace cmd {

// Computes the process-wide colour profile and the chooser's styles (`term`,
// `subtle`, `dot`). Called once at start-up, before the command line is read.
void computeStyles();

}  // namespace cmd
