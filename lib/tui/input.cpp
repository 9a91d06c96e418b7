// Terminal input turned into keys.
#include "lib/tui/input.h"

#include "lib/utf8/utf8.h"

namespace tui {

namespace {

// Whether `s` is the start of a UTF-8 character short of its last bytes:
// a lead byte and the continuation bytes that may follow it so far (the
// second byte's range rules out overlong forms, surrogates and values past
// U+10FFFF).
bool unfinishedCharacter(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  if (lead < 0xC2 || lead > 0xF4) return false;
  const size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (s.size() >= size) return false;
  for (size_t i = 1; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (i == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (b < low || b > high) return false;
  }
  return true;
}

}  // namespace

std::vector<char32_t> Utf8Decoder::Feed(unsigned char byte) {
  std::vector<char32_t> out;
  if (!pending_.empty()) {
    pending_ += static_cast<char>(byte);
    if (unfinishedCharacter(pending_)) return out;
    utf8::Decoded d = utf8::DecodeAt(pending_, 0);
    if (d.valid && d.size == pending_.size()) {
      pending_.clear();
      out.push_back(d.rune);
      return out;
    }
    // `byte` can't go on the character: what came before it is one U+FFFD,
    // and the byte starts afresh.
    pending_.clear();
    out.push_back(utf8::kReplacement);
  }
  pending_ = static_cast<char>(byte);
  if (unfinishedCharacter(pending_)) return out;
  utf8::Decoded d = utf8::DecodeAt(pending_, 0);
  pending_.clear();
  out.push_back(d.valid ? d.rune : utf8::kReplacement);
  return out;
}

std::optional<char32_t> Utf8Decoder::Flush() {
  if (pending_.empty()) return std::nullopt;
  pending_.clear();
  return utf8::kReplacement;
}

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
      {"kLFT", KeyCode::kLeft},     {"kRIT", KeyCode::kRight},  {"kUP", KeyCode::kUp},     {"kDN", KeyCode::kDown},
      {"kHOM", KeyCode::kHome},     {"kEND", KeyCode::kEnd},    {"kDC", KeyCode::kDelete}, {"kIC", KeyCode::kInsert},
      {"kNXT", KeyCode::kPageDown}, {"kPRV", KeyCode::kPageUp},
  };
  for (const Base& b : kBases) {
    if (name.substr(0, b.prefix.size()) != b.prefix) continue;
    std::string_view rest = name.substr(b.prefix.size());
    // No digit: the shifted key. Otherwise xterm's modifier number.
    Key key = Key::Named(b.code);
    if (rest.empty()) {
      key.shift = true;
      return key;
    }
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

bool IsPrintable(char32_t c) { return utf8::Printable(c); }

}  // namespace tui
