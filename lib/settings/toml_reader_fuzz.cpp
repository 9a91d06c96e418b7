// Fuzz target: the TOML reader of the settings store (its preparation pass
// and toml++ behind it), on its own and behind the checks common to all
// formats. It must never crash or hang, and a success must give only keys
// and values that the checks let through. On ASCII text, which toml++ can
// take unprepared, the reader must also agree with toml++ alone: the same
// success or failure, and the same entries.
#define TOML_ASSERT(expr) static_cast<void>(0)  // as in the reader
#include <toml++/toml.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/settings/store.h"

namespace {

std::string textOf(const toml::node& node) {
  if (const auto* s = node.as_string()) return s->get();
  if (const auto* i = node.as_integer()) return std::to_string(i->get());
  if (const auto* f = node.as_floating_point()) return settings::DecimalText(f->get());
  if (const auto* b = node.as_boolean()) return b->get() ? "true" : "false";
  return "";
}

// The reader's verdict on ASCII text must be toml++'s own. Texts with more
// dots than the reader takes in one statement are left out: the reader
// refuses some of them on purpose.
void compareWithToml(std::string_view text, const status::Result<settings::Entries>& ours) {
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) return;
  if (std::count(text.begin(), text.end(), '.') > 512) return;
  bool theirsOk = true;
  settings::Entries theirs;
  try {
    toml::table root = toml::parse(text);
    for (const auto& [key, node] : root) theirs.emplace_back(std::string(key.str()), textOf(node));
  } catch (const toml::parse_error&) {
    theirsOk = false;
  }
  if (ours.ok() != theirsOk || (theirsOk && ours.value() != theirs)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  compareWithToml(text, settings::ReadToml(text));
  auto values = settings::Parse(settings::Format::kToml, text);
  if (values.ok()) {
    for (const auto& [key, value] : values.value()) {
      if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) std::abort();
    }
  }
  return 0;
}
