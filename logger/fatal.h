// Fatal endings shared by the commands.
#pragma once

#include <string>

namespace logger {

// Writes the fatal line (local date and time, a blank, the message) on
// standard error and ends the process with exit status 1.
[[noreturn]] void Fatal(const std::string& message);

// Writes one record of level fatal with the message, and no fields, on
// standard error in the record form, then ends the process with exit status 1.
[[noreturn]] void FatalRecord(const std::string& message);

}  // namespace logger
