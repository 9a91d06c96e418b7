// The event log: every part of the program logs through Lgr.
#pragma once

#include <map>
#include <string>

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

}  // namespace logger
