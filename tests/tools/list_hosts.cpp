// Prints the names that readHosts gives, one per line, after the settings
// initialisation that every command runs first.
#include <cstdio>

#include "cmd/config.h"
#include "cmd/hosts.h"
#include "lib/settings/store.h"

int main() {
  cmd::initConfig();
  // Environment overrides, as every command sees them (initConfig turns them
  // on too; turning them on twice changes nothing).
  settings::Global().AutomaticEnv();
  for (const std::string& name : cmd::readHosts()) std::printf("%s\n", name.c_str());
  return 0;
}
