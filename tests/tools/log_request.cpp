// Drives the event log from the command line, with the settings taken from
// the environment (LOGSDIRECTORY, LOGFILE, LOGLEVEL):
//   log_request TYPE DETAIL [KEY=VALUE...]   one Lgr call
//   log_request --fatal MESSAGE              the fatal line
//   log_request --fatal-record MESSAGE       the fatal record
// With --fatal and --fatal-record, "pending output" is first printed on
// standard output without a line feed, to show that it gets flushed.
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/settings/store.h"
#include "logger/fatal.h"
#include "logger/logger.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: log_request TYPE DETAIL [KEY=VALUE...]\n");
    return 2;
  }
  settings::Global().ConsultEnvironment();
  if (std::strcmp(argv[1], "--fatal") == 0) {
    std::printf("pending output");
    logger::Fatal(argv[2]);
  }
  if (std::strcmp(argv[1], "--fatal-record") == 0) {
    std::printf("pending output");
    logger::FatalRecord(argv[2]);
  }
  logger::Log request{argv[1], {}, argv[2]};
  for (int i = 3; i < argc; ++i) {
    std::string item = argv[i];
    size_t eq = item.find('=');
    if (eq == std::string::npos) {
      request.Fields[item] = "";
    } else {
      request.Fields[item.substr(0, eq)] = item.substr(eq + 1);
    }
  }
  logger::Lgr(request);
  return 0;
}
