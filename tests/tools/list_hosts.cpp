// Prints the names that readHosts gives, one per line, after the settings
// initialisation that every command runs first.
#include <cstdio>

#include "cmd/config.h"
#include "cmd/hosts.h"

int main() {
  cmd::initConfig();
  for (const std::string& name : cmd::readHosts()) std::printf("%s\n", name.c_str());
  return 0;
}
