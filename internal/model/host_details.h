// A host profile and its JSON text.
#pragma once

#include <string>
#include <string_view>

#include "lib/status/status.h"

namespace model {

// One saved set of connection values for a PostgreSQL server.
struct HostDetails {
  std::string Secret;        // the password
  std::string Hostname;      // host name or address; also the profile's file name
  std::string DatabaseName;  // the database to open
  std::string Username;      // the database user
};

// The profile's file text: six lines, no final line feed.
std::string EncodeHostDetails(const HostDetails& details);

// Decodes a profile file's text; fails on anything that isn't a valid profile.
status::Result<HostDetails> DecodeHostDetails(std::string_view text);

}  // namespace model
