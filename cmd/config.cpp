// The settings initialisation that runs before every command's action.
#include "cmd/config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "cmd/root.h"
#include "internal/model/setting_keys.h"
#include "lib/cli/cli.h"
#include "lib/homedir/homedir.h"
#include "lib/settings/store.h"
#include "lib/status/status.h"
#include "lib/sysio/sysio.h"
#include "lib/utf8/utf8.h"

namespace cmd {

namespace {

// The home directory, or the end of the run with its error on standard output.
std::string homeOrExit() {
  auto home = homedir::Dir();
  if (!home.ok()) {
    sysio::PrintLine(stdout, home.error().message());
    std::exit(1);
  }
  return home.value();
}

// True only when inspecting the path says that it does not exist.
bool missing(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// mkdir -p: the parents first, then the directory itself.
status::Error makeDirectories(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return status::Error::Fail("mkdir " + path + ": not a directory");
  }
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t slash = path.rfind('/', end - 1);
  if (slash != std::string::npos && slash > 0) {
    size_t parentEnd = slash;
    while (parentEnd > 1 && path[parentEnd - 1] == '/') --parentEnd;
    if (auto err = makeDirectories(path.substr(0, parentEnd)); !err.ok()) return err;
  }
  if (mkdir(path.c_str(), 0755) != 0) {
    int err = errno;
    // Someone else may have made it in the meantime.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return status::Errno("mkdir", path, err);
  }
  return {};
}

}  // namespace

void createConfigDirectory(const std::string& path) {
  if (auto err = makeDirectories(path); !err.ok()) {
    sysio::PrintLine(stdout, "error occurred writing config files, may not have correct permissions");
    sysio::PrintLine(stdout, err.message());
    std::exit(1);
  }
}

void directoryInit() {
  const std::string settingsHome = homeOrExit() + "/" + std::string(configHome);
  if (missing(settingsHome)) createConfigDirectory(settingsHome);
  for (std::string_view name : {logsDirectory, hostsDirectory, configDirectory, queryDirectory}) {
    const std::string path = settingsHome + "/" + std::string(name);
    if (missing(path)) createConfigDirectory(path);
  }
}

void initConfig() {
  directoryInit();
  const std::string settingsHome = homeOrExit() + "/" + std::string(configHome);
  const std::string configDir = settingsHome + "/" + std::string(configDirectory);

  settings::Store& store = settings::Global();
  store.AddConfigPath(configDir + "/");
  // The search looks for the same name that the default file is written as,
  // so that file is found and read back.
  store.SetConfigName("config");

  store.SetDefault(model::keys::kConfigHome, std::string(configHome));
  store.SetDefault(model::keys::kHostsDirectory, settingsHome + "/" + std::string(hostsDirectory));
  store.SetDefault(model::keys::kLogsDirectory, settingsHome + "/" + std::string(logsDirectory));
  store.SetDefault(model::keys::kConfigDirectory, configDir);
  store.SetDefault(model::keys::kQueryDirectory, settingsHome + "/" + std::string(queryDirectory));
  store.SetDefault(model::keys::kLogLevel, "debug");
  store.SetDefault(model::keys::kLogfile, "log");
  store.ConsultEnvironment();

  // An existing file, or one that can't be written, is no reason to stop.
  (void)store.WriteNewConfigFile(configDir + "/config.toml");

  if (!cfgFile.empty()) {
    store.SetConfigFile(cfgFile);
    if (auto err = store.ReadConfigFile(); !err.ok()) {
      std::fflush(stdout);
      sysio::PrintLine(stderr, "Error reading config file " + cli::Quote(cfgFile) + ": " +
                                   utf8::OneLine(err.message(), utf8::OneLineMode::kBlankControls));
      std::exit(1);
    }
  } else if (!store.ReadConfigFile().ok()) {
    // No settings file, or one that can't be read: defaults and environment.
    return;
  }
  sysio::PrintLine(stdout, "Using config file: " + store.ConfigFileUsed());
}

}  // namespace cmd
