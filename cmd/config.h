// The settings initialisation that runs before every command's action: the
// directory tree under the home directory, the settings with their defaults,
// the default settings file, and the settings file that is read.
#pragma once

#include <string>
#include <string_view>

namespace cmd {

// The compiled-in names of the settings home (a directory in the home
// directory) and of its subdirectories. The setting keys, some of which share
// these words, are in internal/model/setting_keys.h.
inline constexpr std::string_view configHome = ".vantrel";
inline constexpr std::string_view logsDirectory = "logs";
inline constexpr std::string_view hostsDirectory = "hosts";
inline constexpr std::string_view configDirectory = "config";
inline constexpr std::string_view queryDirectory = "query";

// Makes sure the directory tree exists, registers the settings and their
// defaults, enables the environment lookup, writes the default settings file
// when missing, and reads the settings file: the one named by --config, or
// else the one the search finds in the config directory. Prints
// "Using config file: " and its path when one was read. Ends the process with
// exit status 1 when the home directory can't be found, a directory can't be
// created, or the file named by --config can't be read.
void initConfig();

// Creates whatever is missing of the directory tree: the settings home, then
// its logs, hosts, config and query directories. Only a path that doesn't
// exist is created; one that can't be inspected for another reason counts as
// present. Ends the process with exit status 1 when the home directory can't
// be found or a directory can't be created.
void directoryInit();

// Creates the directory `path` with all its missing parents (mode 0755). On
// failure prints "error occurred writing config files, may not have correct
// permissions" and the error on standard output and ends the process with
// exit status 1.
void createConfigDirectory(const std::string& path);

}  // namespace cmd
