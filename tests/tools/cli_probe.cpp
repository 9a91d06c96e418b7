// vantrel's own command tree and entry, with the add and load actions
// replaced by a line that tells which command ran, with which --config value
// and which positional arguments, so that tests can see the tree's choice
// without starting a full-screen form or a monitor.
#include <cstdio>
#include <string>
#include <vector>

#include "cmd/root.h"
#include "lib/cli/cli.h"

namespace {

void report(cli::Command& command, const std::vector<std::string>& args) {
  std::string line =
      command.Name() + " ran: cfgFile=" + cli::Quote(cmd::cfgFile) + " args=" + cli::QuoteList(args) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  cmd::addCmd.Run = report;
  cmd::loadCmd.Run = report;
  cmd::Execute(argc, argv);
  return 0;
}
