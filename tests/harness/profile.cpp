// Profiles and screens for the black-box tests.
#include "tests/harness/profile.h"

#include "internal/model/host_details.h"

namespace harness {

void WriteProfile(const TempDir& home, const std::string& name, const std::string& host, const std::string& db,
                  const std::string& user, const std::string& password) {
  MakeDirs(home / ".vantrel/hosts");
  // Written by the program's own encoder, as `vantrel add` writes it.
  WriteFile(home / (".vantrel/hosts/" + name), model::EncodeHostDetails({password, host, db, user}), 0600);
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
