// A host profile and its JSON text.
#include "internal/model/host_details.h"

#include <iterator>
#include <utility>

#include "lib/json/json.h"
#include "lib/utf8/utf8.h"

namespace model {

namespace {

struct Field {
  std::string_view key;
  std::string HostDetails::*member;
};

// The members of a profile file, in the order they are written.
constexpr Field kFields[] = {
    {"secret", &HostDetails::Secret},
    {"hostname", &HostDetails::Hostname},
    {"databaseName", &HostDetails::DatabaseName},
    {"username", &HostDetails::Username},
};

// The field that a member's key names: an exact match first, else one that
// ignores case; nullptr for a key that names none.
const Field* fieldFor(std::string_view key) {
  for (const Field& f : kFields) {
    if (key == f.key) return &f;
  }
  for (const Field& f : kFields) {
    if (utf8::EqualFold(key, f.key)) return &f;
  }
  return nullptr;
}

}  // namespace

std::string EncodeHostDetails(const HostDetails& details) {
  std::string out = "{\n";
  for (size_t i = 0; i < std::size(kFields); ++i) {
    out += ' ';
    json::AppendQuoted(out, kFields[i].key);
    out += ": ";
    json::AppendQuoted(out, details.*kFields[i].member);
    out += i + 1 < std::size(kFields) ? ",\n" : "\n";
  }
  out += '}';
  return out;
}

status::Result<HostDetails> DecodeHostDetails(std::string_view text) {
  status::Result<json::Value> parsed = json::Parse(text);
  if (!parsed.ok()) return status::Error::Fail("not valid JSON: " + parsed.error().message());
  json::Value& root = parsed.value();
  HostDetails details;
  if (root.kind == json::Kind::kNull) return details;
  if (root.kind != json::Kind::kObject) {
    return status::Error::Fail("a profile must be an object, not " + std::string(json::KindName(root.kind)));
  }
  for (json::Member& m : root.members) {
    const Field* field = fieldFor(m.key);
    if (field == nullptr || m.value.kind == json::Kind::kNull) continue;
    if (m.value.kind != json::Kind::kString) {
      std::string message = json::Quote(field->key);
      message += " must be a string, not ";
      message += json::KindName(m.value.kind);
      return status::Error::Fail(std::move(message));
    }
    details.*field->member = std::move(m.value.text);
  }
  return details;
}

}  // namespace model
