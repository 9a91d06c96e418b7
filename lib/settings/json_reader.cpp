// The JSON reader of the settings store, on the strict JSON reader.
#include <string>

#include "lib/json/json.h"
#include "lib/settings/store.h"

namespace settings {

namespace {

std::string textOf(const json::Value& v) {
  switch (v.kind) {
    case json::Kind::kString: return v.text;
    case json::Kind::kBoolean: return v.boolean ? "true" : "false";
    case json::Kind::kNumber: {
      // An integer literal keeps all its digits; any other number goes by
      // its double.
      if (v.text.find_first_of(".eE") != std::string::npos) return DecimalText(v.number);
      return IntegerText(v.text);
    }
    default: return "";
  }
}

}  // namespace

status::Result<Entries> ReadJson(std::string_view text) {
  auto parsed = json::Parse(text);
  if (!parsed.ok()) return parsed.error();
  const json::Value& root = parsed.value();
  if (root.kind != json::Kind::kObject) return status::Error::Fail("the top level is not an object");
  Entries out;
  out.reserve(root.members.size());
  for (const auto& member : root.members) out.emplace_back(member.key, textOf(member.value));
  return out;
}

}  // namespace settings
