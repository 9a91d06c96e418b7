// Terminal input turned into keys.
#include "lib/tui/input.h"

namespace tui {

// Turns characters and key capability names into Key values, and joins an Escape with the key
// after it into an Alt key. Only AltPairing keeps state between calls: one held Escape, which
// comes out with the next Feed or alone through Flush.
Key KeyFromChar(char32_t c) {
  if (c == 10) return Key::Named(KeyCode::kEnter);
  return keys::FromChar(c);
}

std::optional<Key> KeyFromName(std::string_view name) {
  struct Base {
    std::string_view prefix;
    KeyCode code;
  };
  static constexpr Base kBases[] = {
      {"kLFT", KeyCode::kLeft}, {"kRIT", KeyCode::kRight}, {"kUP", KeyCode::kUp},
      {"kDN", KeyCode::kDown},  {"kHOM", KeyCode::kHome},  {"kEND", KeyCode::kEnd},
      {"kDC", KeyCode::kDelete}, {"kIC", KeyCode::kInsert}, {"kNXT", KeyCode::kPageDown},
      {"kPRV", KeyCode::kPageUp},
  };
  for (const Base& b : kBases) {
    // No prefix begins another, so the first match is the only one and a bad suffix can end the
    // search.
    if (name.substr(0, b.prefix.size()) != b.prefix) continue;
    std::string_view rest = name.substr(b.prefix.size());
    // No digit: the shifted key. Otherwise xterm's modifier number.
    Key key = Key::Named(b.code);
    if (rest.empty()) {
      key.shift = true;
      return key;
    }
    // "kLFT5" passes 5 on as the modifier number; "kLFT1" and "kLFT12" are refused.
    if (rest.size() != 1 || rest[0] < '2' || rest[0] > '8') return std::nullopt;
    keys::AddModifiers(key, rest[0] - '0');
    return key;
  }
  return std::nullopt;
}

const std::vector<keys::Sequence>& CommonKeySequences() {
  static const std::vector<keys::Sequence> kSequences = [] {
    std::vector<keys::Sequence> out;
    for (const keys::Sequence& s : keys::Sequences()) {
      if (!s.key.Is(KeyCode::kFunction)) out.push_back(s);
    }
    return out;
  }();
  return kSequences;
}

std::vector<Key> AltPairing::Feed(const Key& key) {
  if (!escape_) {
    // An empty result means the Escape is held. A second Escape does not get here and comes out as
    // Alt+Escape.
    if (key.Is(KeyCode::kEscape) && !key.alt) {
      escape_ = true;
      return {};
    }
    return {key};
  }
  escape_ = false;
  Key joined = key;
  joined.alt = true;
  return {joined};
}

std::optional<Key> AltPairing::Flush() {
  if (!escape_) return std::nullopt;
  escape_ = false;
  return Key::Named(KeyCode::kEscape);
}

bool IsPrintable(char32_t c) {
  // Refuses the control ranges, including DEL; the next line refuses surrogates, which are not
  // characters.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  if (c >= 0xD800 && c < 0xE000) return false;
  return c <= 0x10FFFF;
}

}  // namespace tui
