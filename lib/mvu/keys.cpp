// Key names of terminal input: characters, control codes, the escape
// sequences of the cursor, editing and function keys, and Alt as ESC before
// a key.
#include <optional>

#include "lib/mvu/mvu.h"
#include "lib/utf8/utf8.h"

namespace mvu {

namespace {

constexpr char kEsc = '\x1b';

std::string controlName(unsigned char b) {
  switch (b) {
    case 0: return "ctrl+@";
    case 9: return "tab";
    case 13: return "enter";
    case 27: return "esc";
    case 28: return "ctrl+\\";
    case 29: return "ctrl+]";
    case 30: return "ctrl+^";
    case 31: return "ctrl+_";
    case 127: return "backspace";
    default: return std::string("ctrl+") + static_cast<char>('a' + b - 1);
  }
}

// xterm's modifier parameter is 1 + (1 shift, 2 alt, 4 ctrl).
std::string modifierPrefix(int parameter) {
  if (parameter < 2) return {};
  int bits = parameter - 1;
  std::string out;
  if (bits & 2) out += "alt+";
  if (bits & 4) out += "ctrl+";
  if (bits & 1) out += "shift+";
  return out;
}

std::string letterKey(char final) {
  switch (final) {
    case 'A': return "up";
    case 'B': return "down";
    case 'C': return "right";
    case 'D': return "left";
    case 'H': return "home";
    case 'F': return "end";
    case 'P': return "f1";
    case 'Q': return "f2";
    case 'R': return "f3";
    case 'S': return "f4";
    default: return {};
  }
}

std::string tildeKey(int number) {
  switch (number) {
    case 1: case 7: return "home";
    case 2: return "insert";
    case 3: return "delete";
    case 4: case 8: return "end";
    case 5: return "pgup";
    case 6: return "pgdown";
    case 11: return "f1";
    case 12: return "f2";
    case 13: return "f3";
    case 14: return "f4";
    case 15: return "f5";
    case 17: return "f6";
    case 18: return "f7";
    case 19: return "f8";
    case 20: return "f9";
    case 21: return "f10";
    case 23: return "f11";
    case 24: return "f12";
    default: return {};
  }
}

struct parsedKey {
  std::string name;  // empty: a sequence that names no key
  size_t size;
};

// A CSI sequence (ESC "[" parameters final) at s[i]; nullopt when it is
// unfinished or malformed, so that its ESC is read as Alt with "[".
std::optional<parsedKey> parseCsi(std::string_view s, size_t i) {
  size_t j = i + 2;
  std::string params;
  while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x3F) params += s[j++];
  if (j >= s.size() || s[j] < 0x40 || s[j] > 0x7E) return std::nullopt;
  char final = s[j];
  size_t size = j + 1 - i;

  // Numbers above kMaxNumber name no key: their sequence is skipped whole.
  // A number stops growing once it is past that, so that no count of digits
  // can overflow it.
  constexpr int kMaxNumber = 1000;
  std::vector<int> numbers;
  bool plain = true;  // only digits and ';', every number at most kMaxNumber
  int current = -1;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      if (current <= kMaxNumber) current = (current < 0 ? 0 : current) * 10 + (c - '0');
      if (current > kMaxNumber) plain = false;
    } else if (c == ';') {
      numbers.push_back(current);
      current = -1;
    } else {
      plain = false;
    }
  }
  if (!params.empty()) numbers.push_back(current);
  if (!plain || numbers.size() > 2) return parsedKey{{}, size};
  int modifier = numbers.size() == 2 ? numbers[1] : 1;

  if (final == '~') {
    std::string name = numbers.empty() ? std::string() : tildeKey(numbers[0]);
    return parsedKey{name.empty() ? name : modifierPrefix(modifier) + name, size};
  }
  if (final == 'Z' && numbers.empty()) return parsedKey{"shift+tab", size};
  if (!numbers.empty() && numbers[0] > 1) return parsedKey{{}, size};
  std::string name = letterKey(final);
  return parsedKey{name.empty() ? name : modifierPrefix(modifier) + name, size};
}

parsedKey parseKey(std::string_view s, size_t i, bool allow_alt) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b == kEsc) {
    if (i + 1 == s.size()) return {"esc", 1};
    if (s[i + 1] == '[') {
      if (auto csi = parseCsi(s, i)) return *csi;
    } else if (s[i + 1] == 'O' && i + 2 < s.size()) {
      std::string name = letterKey(s[i + 2]);
      if (!name.empty()) return {name, 3};
    }
    if (!allow_alt) return {"esc", 1};
    parsedKey inner = parseKey(s, i + 1, false);
    if (inner.name.empty()) return {{}, 1 + inner.size};
    return {"alt+" + inner.name, 1 + inner.size};
  }
  if (b < 0x20 || b == 0x7F) return {controlName(b), 1};
  utf8::Decoded d = utf8::DecodeAt(s, i);
  return {std::string(s.substr(i, d.size)), d.size};
}

}  // namespace

std::vector<std::string> KeyNames(std::string_view input) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i < input.size()) {
    parsedKey key = parseKey(input, i, true);
    if (!key.name.empty()) names.push_back(std::move(key.name));
    i += key.size;
  }
  return names;
}

}  // namespace mvu
