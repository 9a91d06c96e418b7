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
// The servers panel's thresholds of trouble. They are read, never given
// defaults in the store: the default settings file doesn't list them.
inline constexpr std::string_view kTroubleConnectionsPercent = "troubleConnectionsPercent";
inline constexpr std::string_view kTroubleLockWaitSeconds = "troubleLockWaitSeconds";
inline constexpr std::string_view kTroubleIdleInTransactionSeconds = "troubleIdleInTransactionSeconds";
inline constexpr std::string_view kTroubleTransactionSeconds = "troubleTransactionSeconds";
inline constexpr std::string_view kTroubleStandbyLagSeconds = "troubleStandbyLagSeconds";
// The memory the monitor's history of reads may take, in megabytes (read,
// not written into the default settings file; 64 when unset).
inline constexpr std::string_view kHistoryMegabytes = "historyMegabytes";

}  // namespace model::keys
