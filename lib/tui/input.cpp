// Terminal input turned into keys.
#include "lib/tui/input.h"

#include <string>
#include <utility>

namespace tui {

Key KeyFromChar(char32_t c) {
  switch (c) {
    case 9:
      return Key::Named(KeyCode::kTab);
    case 10:
    case 13:
      return Key::Named(KeyCode::kEnter);
    case 27:
      return Key::Named(KeyCode::kEscape);
    case 127:
      return Key::Named(KeyCode::kBackspace);
    default:
      break;
  }
  if (c == 0) return Key::Ctrl('@');
  if (c < 27) return Key::Ctrl(static_cast<char>('a' + c - 1));
  if (c < 32) return Key::Ctrl(static_cast<char>('@' + c));  // \ ] ^ _
  return Key::Rune(c);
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
    if (name.substr(0, b.prefix.size()) != b.prefix) continue;
    std::string_view rest = name.substr(b.prefix.size());
    // No digit: the shifted key. Otherwise xterm's modifier number: 1 plus
    // a bit mask of Shift (1), Alt (2) and Ctrl (4).
    if (rest.empty()) return Key::Named(b.code);
    if (rest.size() != 1 || rest[0] < '2' || rest[0] > '8') return std::nullopt;
    int mask = rest[0] - '1';
    return Key::Named(b.code, (mask & 2) != 0);
  }
  return std::nullopt;
}

const std::vector<KeySequence>& CommonKeySequences() {
  static const std::vector<KeySequence> kSequences = [] {
    std::vector<KeySequence> out;
    // xterm's modifier numbers: 1 plus a bit mask of Shift (1), Alt (2) and Ctrl (4).
    auto withModifiers = [&](const std::string& plain, const std::string& before, const std::string& after,
                             KeyCode code) {
      out.push_back({plain, Key::Named(code)});
      for (int m = 2; m <= 8; ++m) {
        out.push_back({before + std::to_string(m) + after, Key::Named(code, ((m - 1) & 2) != 0)});
      }
    };
    const std::pair<char, KeyCode> letters[] = {
        {'A', KeyCode::kUp},    {'B', KeyCode::kDown}, {'C', KeyCode::kRight},
        {'D', KeyCode::kLeft},  {'H', KeyCode::kHome}, {'F', KeyCode::kEnd},
    };
    for (const auto& [letter, code] : letters) {
      withModifiers(std::string("\x1b[") + letter, "\x1b[1;", std::string(1, letter), code);
      out.push_back({std::string("\x1bO") + letter, Key::Named(code)});
    }
    const std::pair<int, KeyCode> numbers[] = {
        {1, KeyCode::kHome},   {7, KeyCode::kHome},   {4, KeyCode::kEnd},      {8, KeyCode::kEnd},
        {2, KeyCode::kInsert}, {3, KeyCode::kDelete}, {5, KeyCode::kPageUp}, {6, KeyCode::kPageDown},
    };
    for (const auto& [number, code] : numbers) {
      std::string n = std::to_string(number);
      withModifiers("\x1b[" + n + "~", "\x1b[" + n + ";", "~", code);
    }
    out.push_back({"\x1b[Z", Key::Named(KeyCode::kBacktab)});
    return out;
  }();
  return kSequences;
}

std::vector<Key> AltPairing::Feed(const Key& key) {
  if (!escape_) {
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
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  if (c >= 0xD800 && c < 0xE000) return false;
  return c <= 0x10FFFF;
}

}  // namespace tui
