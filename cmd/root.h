// The command tree of vantrel (the root command and its add and load
// subcommands, their flags and the settings hook) and its entry, Execute.
#pragma once

#include <string>

#include "lib/cli/cli.h"

namespace cmd {

// The settings file named by --config; empty until the command line sets it.
extern std::string cfgFile;

// The commands of the tree. addCmd and loadCmd join rootCmd when Execute
// starts, so their actions may still be changed before that.
extern cli::Command rootCmd;
extern cli::Command addCmd;
extern cli::Command loadCmd;

// Builds the tree and runs it on the process's arguments (argv[1..]). When
// the tree reports an error, prints its message on standard output and ends
// the process with exit status 1; otherwise returns.
void Execute(int argc, char** argv);

}  // namespace cmd
