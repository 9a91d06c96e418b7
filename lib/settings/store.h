// A store of named text settings. A read of a key yields, from the first layer
// that has a value: the environment variable named by the key in upper case
// (once enabled, and only when non-empty), the settings file's value, the
// registered default; else the empty text. Keys are case-insensitive.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/status/status.h"

namespace settings {

// The top-level values of a settings file by lower-cased key, already in text
// form (numbers in decimal, booleans as true/false, lists and tables empty).
using Values = std::map<std::string, std::string>;

class Store {
 public:
  // Registers `value` as the default of `key`.
  void SetDefault(std::string_view key, std::string value);

  // From now on, reads consult the environment first (afresh at every read).
  void AutomaticEnv();

  // Adds a directory to the settings file search, kept in absolute, cleaned form.
  void AddConfigPath(std::string_view dir);

  // The base name of the files the search looks for (without extension).
  void SetConfigName(std::string name);

  // Names the settings file to read instead of searching.
  void SetConfigFile(std::string path);

  // The value of `key` as text; never fails.
  std::string GetString(std::string_view key) const;

  // Writes every current setting to `path`, in the format of its extension,
  // unless a file or directory of that name exists (which is an error). The
  // file is created exclusively and flushed to disk.
  status::Error SafeWriteConfigAs(const std::string& path) const;

  // Finds (or takes the named) settings file and reads it. On failure the
  // store keeps no value of that file.
  status::Error ReadInConfig();

  // The path of the settings file that was read (empty when none).
  const std::string& ConfigFileUsed() const { return used_; }

 private:
  std::map<std::string, std::string> defaults_;
  Values file_;
  bool env_ = false;
  std::vector<std::string> paths_;
  std::string name_;
  std::string file_name_;
  std::string used_;
};

// The process-wide store.
Store& Global();

}  // namespace settings
