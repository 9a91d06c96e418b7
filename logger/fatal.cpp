// Fatal endings shared by the commands.
#include "logger/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

#include "lib/sysio/sysio.h"
#include "logger/logger.h"

namespace logger {

void Fatal(const std::string& message) {
  // WriteAll bypasses stdio's buffer, so without this flush earlier output could appear after the
  // fatal line.
  std::fflush(stdout);
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // Usually 20 characters are used; six ints of 11 characters, six separators and the null would
  // need 73.
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const std::string line = stamp + message + "\n";
  sysio::WriteAll(STDERR_FILENO, line);
  std::exit(1);
}

void FatalRecord(const std::string& message) {
  std::fflush(stdout);
  {
    // std::exit doesn't destroy locals, so the block ends the logger's life first.
    Logger log;
    log.Write(logfmt::Level::kFatal, message);
  }
  std::exit(1);
}

}  // namespace logger
