// Fatal endings shared by the commands.
#include "logger/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace logger {

void Fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

void FatalRecord(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

}  // namespace logger
