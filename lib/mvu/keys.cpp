// Key names of terminal input: characters, control codes, the escape
// sequences of the key table (lib/keys), and Alt as ESC before a key. The
// sequences are cut out of the input here; what they stand for is the
// table's.
#include <algorithm>
#include <optional>
#include <vector>

#include "lib/keys/keys.h"
#include "lib/mvu/mvu.h"
#include "lib/utf8/utf8.h"

namespace mvu {

namespace {

constexpr char kEsc = '\x1b';

// Numbers above this in a CSI sequence name no key: their sequence is
// skipped whole.
constexpr int kMaxNumber = 1000;

struct ParsedKey {
  std::string name;  // empty: a sequence that names no key
  size_t size;
};

// The key's name; empty for no key.
std::string nameOf(const std::optional<keys::Key>& key) { return key ? keys::Name(*key) : std::string(); }

// A CSI sequence (ESC "[" parameters final) at s[i]; nullopt when it is
// unfinished or malformed, so that its ESC is read as Alt with "[".
std::optional<ParsedKey> parseCsi(std::string_view s, size_t i) {
  size_t j = i + 2;
  std::string params;
  while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x3F) params += s[j++];
  if (j >= s.size() || s[j] < 0x40 || s[j] > 0x7E) return std::nullopt;
  char final = s[j];
  size_t size = j + 1 - i;

  // A number stops growing once it is past kMaxNumber, so that no count of
  // digits can overflow it.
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
  if (!plain) return ParsedKey{{}, size};
  return ParsedKey{nameOf(keys::FromCsi(final, numbers)), size};
}

ParsedKey parseKey(std::string_view s, size_t i, bool allowAlt) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b == kEsc) {
    if (i + 1 == s.size()) return {keys::Name(keys::FromChar(b)), 1};
    if (s[i + 1] == '[') {
      if (auto csi = parseCsi(s, i)) return *csi;
    } else if (s[i + 1] == 'O' && i + 2 < s.size()) {
      std::string name = nameOf(keys::FromSs3(s[i + 2]));
      if (!name.empty()) return {name, 3};
    }
    if (!allowAlt) return {keys::Name(keys::FromChar(b)), 1};
    // Alt: ESC before a key. The prefix goes before the key's whole name,
    // even one that already holds "alt+" from a modifier number.
    ParsedKey inner = parseKey(s, i + 1, false);
    if (inner.name.empty()) return {{}, 1 + inner.size};
    return {"alt+" + inner.name, 1 + inner.size};
  }
  if (b < 0x20 || b == 0x7F) return {keys::Name(keys::FromChar(b)), 1};
  // A typed character is named by its own bytes.
  utf8::Decoded d = utf8::DecodeAt(s, i);
  return {std::string(s.substr(i, d.size)), d.size};
}

// Whether `s` (starting with ESC) may be the start of a longer escape
// sequence: ESC, ESC "O", or ESC "[" and parameter bytes; with `allowAlt`
// also any of them after one more ESC.
bool unfinished(std::string_view s, bool allowAlt) {
  if (s.size() == 1) return true;
  if (s[1] == '[') {
    return std::all_of(s.begin() + 2, s.end(), [](char c) { return c >= 0x20 && c <= 0x3F; });
  }
  if (s[1] == 'O') return s.size() == 2;
  return allowAlt && s[1] == kEsc && unfinished(s.substr(1), false);
}

}  // namespace

size_t UnfinishedEscape(std::string_view input) {
  // An unfinished sequence starts with an ESC where a key starts; the keys
  // before it are whole, whatever comes after them.
  size_t i = 0;
  while (i < input.size()) {
    if (input[i] == kEsc && unfinished(input.substr(i), true)) return input.size() - i;
    i += parseKey(input, i, true).size;
  }
  return 0;
}

std::vector<std::string> KeyNames(std::string_view input) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i < input.size()) {
    ParsedKey key = parseKey(input, i, true);
    if (!key.name.empty()) names.push_back(std::move(key.name));
    i += key.size;
  }
  return names;
}

}  // namespace mvu
