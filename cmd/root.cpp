// The command tree of vantrel and its entry, Execute: the three commands,
// the flags (with the hidden --version), the settings hook, and the exit on a
// command-line error.
#include "cmd/root.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmd/add.h"
#include "cmd/chooser.h"
#include "cmd/config.h"
#include "cmd/load.h"
#include "lib/status/status.h"
#include "lib/sysio/sysio.h"

namespace cmd {

namespace {

constexpr const char* kRootLong =
    "A longer description of the application that spans several lines and likely contains\n"
    "examples and usage of the application and how to run it. For example:\n"
    "\n"
    "Each command of this program is a node of a small command tree, which\n"
    "resolves the subcommand, parses the flags and prints help and usage\n"
    "errors, so that a command itself only has to supply its action.\n";

constexpr const char* kCommandLong =
    "A longer description of this command that spans several lines and likely contains examples\n"
    "and usage of the command and how to run it. For example:\n"
    "\n"
    "Each command of this program is a node of a small command tree, which\n"
    "resolves the subcommand, parses the flags and prints help and usage\n"
    "errors, so that a command itself only has to supply its action.\n";

// Set by --toggle; nothing reads it.
bool toggle = false;

}  // namespace

std::string cfgFile;

cli::Command rootCmd("vantrel", "A brief description of your application", kRootLong);
cli::Command addCmd("add", "A brief description of your command", kCommandLong, runAdd);
cli::Command loadCmd("load", "A brief description of your command", kCommandLong, runLoad);

void Execute(int argc, char** argv) {
  static bool built = false;
  if (!built) {
    built = true;
    computeStyles();
    rootCmd.AddCommand(addCmd);
    rootCmd.AddCommand(loadCmd);
    rootCmd.OnInitialize(initConfig);
    rootCmd.PersistentFlags().Text(&cfgFile, "config", 0, "", "config file (default is $HOME/.vantrel.toml)");
    rootCmd.Flags().Bool(&toggle, "toggle", 't', false, "Help message for toggle");
    // A hidden --version of the root: it shows on no help page.
    rootCmd.Version = VANTREL_VERSION;
  }

  std::vector<std::string> args;
  if (argc > 1) args.assign(argv + 1, argv + argc);
  status::Error error = rootCmd.Execute(args);
  if (!error.ok()) {
    std::fflush(nullptr);
    sysio::PrintLine(stdout, error.message());
    std::exit(1);
  }
  // Actions may have written through stdio; let it all out before returning.
  std::fflush(nullptr);
}

}  // namespace cmd
