// Profiles and screens for the black-box tests.
#include "tests/harness/profile.h"

namespace harness {

namespace {

// A JSON string of `s`, with quotes and backslashes escaped (the tests'
// values hold no control characters).
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

void WriteProfile(const TempDir& home, const std::string& name, const std::string& host,
                  const std::string& db, const std::string& user, const std::string& password) {
  MakeDirs(home / ".vantrel/hosts");
  WriteFile(home / (".vantrel/hosts/" + name),
            "{\n \"secret\": " + jsonString(password) + ",\n \"hostname\": " + jsonString(host) +
                ",\n \"databaseName\": " + jsonString(db) + ",\n \"username\": " + jsonString(user) + "\n}",
            0600);
}

std::string Visible(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "ESC";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n\n";
    } else if (c < 0x20) {
      out += '^';
      out += static_cast<char>(c + 64);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace harness
