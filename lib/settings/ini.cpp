// The INI reader of the settings store, on inih.
#include <ini.h>

#include <string>

#include "lib/settings/store.h"

namespace settings {

namespace {

struct IniState {
  Entries entries;
};

// inih hands over each name=value; a continuation line of a multi-line value
// arrives as another call with the same section and name, and joins the
// value before it with a line feed.
int onValue(void* user, const char* section, const char* name, const char* value) {
  auto* state = static_cast<IniState*>(user);
  std::string key = std::string(*section == '\0' ? "DEFAULT" : section) + "." + name;
  if (!state->entries.empty() && state->entries.back().first == key) {
    state->entries.back().second += "\n";
    state->entries.back().second += value;
  } else {
    state->entries.emplace_back(std::move(key), value);
  }
  return 1;
}

}  // namespace

status::Result<Entries> ReadIni(std::string_view text) {
  IniState state;
  const std::string copy(text);  // inih reads a NUL-terminated text
  int rc = ini_parse_string(copy.c_str(), onValue, &state);
  if (rc > 0) return status::Error::Fail("line " + std::to_string(rc) + ": not a section, key=value or comment");
  if (rc < 0) return status::Error::Fail("out of memory");
  return std::move(state.entries);
}

}  // namespace settings
