// Profiles and screens for the black-box tests: a profile file written as
// `vantrel add` writes one, and terminal bytes shown readably in a failure.
#pragma once

#include <string>
#include <string_view>

#include "tests/harness/tempdir.h"

namespace harness {

// Writes the profile `name` under the settings home `home` (in
// .vantrel/hosts, mode 0600), its four values JSON strings.
void WriteProfile(const TempDir& home, const std::string& name, const std::string& host, const std::string& db,
                  const std::string& user, const std::string& password);

// Terminal output as text for a failure message: ESC for the escape
// character, \r and \n (with a line break) for the line controls, and ^X
// for the other control characters.
std::string Visible(std::string_view bytes);

}  // namespace harness
