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
  // inih reads lines into a buffer of INI_MAX_LINE bytes and takes the rest of
  // a longer line for a line of its own; such a line is refused up front.
  int line = 1;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n') continue;
    if (i - start >= INI_MAX_LINE - 1) {
      return status::Error::Fail("line " + std::to_string(line) + ": longer than " + std::to_string(INI_MAX_LINE - 2) +
                                 " characters");
    }
    start = i + 1;
    ++line;
  }

  IniState state;
  const std::string copy(text);  // inih reads a NUL-terminated text
  int rc = ini_parse_string(copy.c_str(), onValue, &state);
  if (rc > 0) return status::Error::Fail("line " + std::to_string(rc) + ": not a section, key=value or comment");
  if (rc < 0) return status::Error::Fail("out of memory");
  return std::move(state.entries);
}

}  // namespace settings
