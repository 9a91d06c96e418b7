// The command tree of vantrel and its entry, Execute.
#pragma once

namespace cmd {

// Runs the command tree on the process's arguments (argv[1..]). Ends the
// process with exit status 1 when the tree reports an error; otherwise returns.
void Execute(int argc, char** argv);

}  // namespace cmd
