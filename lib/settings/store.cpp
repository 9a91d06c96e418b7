// A store of named text settings: defaults, environment, a settings file.
#include "lib/settings/store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>

#include "lib/sysio/sysio.h"
#include "lib/utf8/utf8.h"

namespace settings {

namespace {

// Settings files are small; anything bigger is refused unread.
constexpr size_t kMaxFileSize = 4 << 20;

struct Extension {
  std::string_view name;
  Format format;
};

// The search order of the extensions.
constexpr std::array<Extension, 11> kExtensions{{
    {"json", Format::kJson},
    {"toml", Format::kToml},
    {"yaml", Format::kYaml},
    {"yml", Format::kYaml},
    {"properties", Format::kProperties},
    {"props", Format::kProperties},
    {"prop", Format::kProperties},
    {"hcl", Format::kHcl},
    {"dotenv", Format::kDotenv},
    {"env", Format::kDotenv},
    {"ini", Format::kIni},
}};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The extension of a path's last element (after its last "."), or nothing.
std::optional<std::string_view> extensionOf(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return base.substr(dot + 1);
}

status::Result<Format> formatOfPath(std::string_view path) {
  auto ext = extensionOf(path);
  if (!ext) return status::Error::Fail("no file extension to tell its format");
  auto format = FormatFromExtension(*ext);
  if (!format) return status::Error::Fail("unknown file extension \"" + utf8::Sanitize(*ext) + "\"");
  return *format;
}

// True when the path names something (following symbolic links) that is not a
// directory.
bool existsAsNonDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string joinPath(const std::string& dir, std::string_view name) {
  if (!dir.empty() && dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// The text between double quotes of a TOML basic string. Besides the quote
// and the backslash, every C0 control character and DEL are escaped, since
// TOML allows none of them raw inside a basic string; and as a TOML file is
// UTF-8 throughout, each byte that is not valid UTF-8 (from the environment,
// say) is written as U+FFFD, or the whole file could never be read back.
void appendTomlString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (char ch : utf8::Sanitize(s)) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

bool isBareTomlKey(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The checks common to every format, on the raw text.
status::Error checkText(std::string_view text) {
  if (!utf8::Valid(text)) return status::Error::Fail("not valid UTF-8");
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') {
      return status::Error::Fail("holds binary data (control character " + std::to_string(c) + ")");
    }
  }
  return {};
}

}  // namespace

std::optional<Format> FormatFromExtension(std::string_view extension) {
  std::string ext = lower(extension);
  for (const auto& e : kExtensions) {
    if (e.name == ext) return e.format;
  }
  return std::nullopt;
}

status::Result<Values> Parse(Format format, std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (auto err = checkText(text); !err.ok()) return err;

  status::Result<Entries> read = status::Error::Fail("unknown format");
  switch (format) {
    case Format::kJson: read = ReadJson(text); break;
    case Format::kToml: read = ReadToml(text); break;
    case Format::kYaml: read = ReadYaml(text); break;
    case Format::kProperties: read = ReadProperties(text); break;
    case Format::kHcl: read = ReadHcl(text); break;
    case Format::kDotenv: read = ReadDotenv(text); break;
    case Format::kIni: read = ReadIni(text); break;
  }
  if (!read.ok()) return read.error();

  // A NUL character would end a key or value wherever it goes to the system
  // (a path, say), so an entry holding one can never be used as written: it
  // is skipped as if it weren't in the file. A key with a NUL matches none of
  // a program's keys anyway, and the other entries stay in force.
  Values out;
  for (auto& [key, value] : read.value()) {
    if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) continue;
    out[lower(key)] = std::move(value);
  }
  return out;
}

std::string DecimalText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return "0";  // also for -0
  char buf[64];
  auto res = value == std::trunc(value) && std::fabs(value) < 1e21
                 ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed)
                 : std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string IntegerText(std::string_view literal) {
  std::string out;
  if (!literal.empty() && (literal.front() == '+' || literal.front() == '-')) {
    if (literal.front() == '-') out = "-";
    literal.remove_prefix(1);
  }
  while (literal.size() > 1 && literal.front() == '0') literal.remove_prefix(1);
  if (literal == "0") return "0";
  out += literal;
  return out;
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    // ".." at the root is the root itself; anywhere else it stays, since the
    // element before it may be a symbolic link.
    if (part == ".." && rooted && parts.empty()) continue;
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

void Store::SetDefault(std::string_view key, std::string value) { defaults_[lower(key)] = std::move(value); }

void Store::ConsultEnvironment() { env_ = true; }

void Store::AddConfigPath(std::string_view dir) {
  std::string path(dir);
  if (path.empty() || path.front() != '/') {
    char buf[4096];
    if (getcwd(buf, sizeof buf) != nullptr) path = std::string(buf) + "/" + path;
  }
  paths_.push_back(CleanPath(path));
}

void Store::SetConfigName(std::string name) { name_ = std::move(name); }

void Store::SetConfigFile(std::string path) { fileName_ = std::move(path); }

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

status::Error Store::WriteNewConfigFile(const std::string& path) const {
  auto format = formatOfPath(path);
  if (!format.ok()) return format.error();
  if (format.value() != Format::kToml) return status::Error::Fail("only TOML files can be written");

  // Both maps are keyed by the lower-cased key, so the merged map is in the
  // order of the lines.
  std::set<std::string> keys;
  for (const auto& entry : defaults_) keys.insert(entry.first);
  for (const auto& entry : file_) keys.insert(entry.first);
  std::string content;
  for (const auto& key : keys) {
    if (isBareTomlKey(key)) {
      content += key;
    } else {
      appendTomlString(content, key);
    }
    content += " = ";
    appendTomlString(content, GetString(key));
    content += '\n';
  }

  // The exclusive create makes the file ours: a half-written one goes again.
  if (auto failure = sysio::CreateNew(path, content, 0644)) {
    return status::Error::Fail(status::ErrnoText(failure->err));
  }
  return {};
}

status::Error Store::ReadConfigFile() {
  std::string path = fileName_;
  if (path.empty()) {
    for (const auto& dir : paths_) {
      for (const auto& ext : kExtensions) {
        std::string candidate = joinPath(dir, name_ + "." + std::string(ext.name));
        if (existsAsNonDirectory(candidate)) {
          path = std::move(candidate);
          break;
        }
      }
      if (!path.empty()) break;
    }
    if (path.empty()) return status::Error::Fail("no settings file found");
  }

  auto format = formatOfPath(path);
  if (!format.ok()) return format.error();
  auto content = sysio::ReadRegularFile(path, kMaxFileSize);
  if (!content.ok()) return content.error();
  auto values = Parse(format.value(), content.value());
  if (!values.ok()) return values.error();

  file_ = std::move(values).value();
  used_ = path;
  return {};
}

Store& Global() {
  static Store store;
  return store;
}

}  // namespace settings
