// A store of named text settings: defaults, environment, a settings file.
#include "lib/settings/store.h"

#include <cctype>
#include <cstdlib>

namespace settings {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

void Store::SetDefault(std::string_view key, std::string value) {
  defaults_[lower(key)] = std::move(value);
}

void Store::AutomaticEnv() { env_ = true; }

void Store::AddConfigPath(std::string_view dir) { paths_.emplace_back(dir); }

void Store::SetConfigName(std::string name) { name_ = std::move(name); }

void Store::SetConfigFile(std::string path) { file_name_ = std::move(path); }

std::string Store::GetString(std::string_view key) const {
  std::string k = lower(key);
  if (env_) {
    const char* v = std::getenv(upper(k).c_str());
    if (v != nullptr && *v != '\0') return v;
  }
  if (auto it = file_.find(k); it != file_.end()) return it->second;
  if (auto it = defaults_.find(k); it != defaults_.end()) return it->second;
  return "";
}

status::Error Store::SafeWriteConfigAs(const std::string&) const {
  return status::Error::Fail("not implemented");
}

status::Error Store::ReadInConfig() { return status::Error::Fail("not implemented"); }

Store& Global() {
  static Store store;
  return store;
}

}  // namespace settings
