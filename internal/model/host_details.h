// A host profile and its JSON text: one profile per file in the hosts
// directory, written in a fixed six-line form and read back leniently.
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

  bool operator==(const HostDetails&) const = default;
};

// The profile's file text: six lines ("{", the members "secret", "hostname",
// "databaseName" and "username" one per line, "}"), each ended by a line feed
// but the last. Never fails; bytes that are not valid UTF-8 are written as
// U+FFFD, so only valid UTF-8 values read back unchanged.
std::string EncodeHostDetails(const HostDetails& details);

// Decodes a profile file's text: one JSON object (or null, which gives four
// empty values) with only white space around it. A member's key names a field
// when it equals the field's key exactly or else under Unicode simple case
// folding; other members are skipped whatever their value. When several
// members name one field the last of them wins, except that a null value is
// skipped and leaves the field as it was. Fields without a member stay empty.
// Fails, with a message saying why, on text that is not JSON, a value that is
// not an object or null, or a field's value that is not a string or null.
status::Result<HostDetails> DecodeHostDetails(std::string_view text);

}  // namespace model
