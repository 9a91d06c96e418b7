// The keys of the program's settings. Every read and every default goes
// through these names, so a misspelt key is a compile error rather than an
// empty path. The directory names compiled into the program (cmd/config.h)
// are different values that happen to share some of these words.
#pragma once

#include <string_view>

namespace model::keys {

inline constexpr std::string_view kConfigHome = "configHome";
inline constexpr std::string_view kHostsDirectory = "hostsDirectory";
inline constexpr std::string_view kLogsDirectory = "logsDirectory";
inline constexpr std::string_view kConfigDirectory = "configDirectory";
inline constexpr std::string_view kQueryDirectory = "queryDirectory";
inline constexpr std::string_view kLogLevel = "logLevel";
inline constexpr std::string_view kLogfile = "logfile";

}  // namespace model::keys
