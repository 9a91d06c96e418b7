// The event log: every part of the program logs through Lgr, which appends
// one record per call to the log file named by the settings logsDirectory
// and logfile, or writes it to standard error when that file can't be opened.
#pragma once

#include <map>
#include <string>

#include "lib/logfmt/logfmt.h"

namespace logger {

// A log request.
struct Log {
  std::string Type;                           // "info", "warn" or "error"
  std::map<std::string, std::string> Fields;  // the record's named values
  std::string LogDetail;                      // the record's message
};

// Appends the request as one record to the log file (or standard error when
// the file can't be opened). Never fails towards the caller.
void Lgr(const Log& request);

// A logger for one call: its destination (standard error until a file is
// given), its threshold, and its layout, chosen at its first record: the
// coloured layout when the destination is standard error and that is a
// terminal, the plain layout otherwise.
class Logger {
 public:
  // A logger to standard error with the threshold info.
  Logger() = default;
  // Closes the file the logger was given, if any.
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Sets the least severe level that is still written.
  void SetThreshold(logfmt::Level threshold) { threshold_ = threshold; }

  // Makes the open file descriptor `fd` the destination; the logger owns it
  // from now on. `name` is the file's path, used in write errors.
  void SetOutput(int fd, std::string name);

  // Writes one record with the current time when `level` passes the
  // threshold, with a single write. A failed write is reported on standard
  // error as "Failed to write to log, <reason>"; the record is then lost,
  // and a part of it that reached the log file is taken out again (unless
  // another process has appended behind it meanwhile).
  void Write(logfmt::Level level, const std::string& message, const std::map<std::string, std::string>& fields = {});

 private:
  int fd_ = 2;
  bool owned_ = false;
  std::string name_ = "/dev/stderr";
  logfmt::Level threshold_ = logfmt::Level::kInfo;
  enum class Layout { kUnchosen, kPlain, kColoured };
  Layout layout_ = Layout::kUnchosen;
};

// The second half of Lgr: opens `path` for appending (creating it when
// missing), makes it the logger's destination and writes the request. When
// the file can't be opened (a named pipe in its place counts as such, with or
// without a reader, and is never waited on), says so on standard output and
// standard error and writes the record to standard error. An unknown Type prints a shrug on
// standard output and writes no record.
void logToFile(const Log& request, const std::string& path, Logger& log);

}  // namespace logger
