// The key table, and keys from characters and to names.
#include "lib/keys/keys.h"

#include <algorithm>

#include "lib/utf8/utf8.h"

namespace keys {

namespace {

// How xterm sends each key: a key with a final byte as ESC "[" final (with
// modifiers ESC "[1;" m final) or ESC "O" final; a key with a number as
// ESC "[" number "~" (with modifiers ESC "[" number ";" m "~").
struct Form {
  char final;  // 0 for a numbered key
  int number;  // 0 for a key with a final byte
  Key key;
};

// Read in both directions: FromCsi and FromSs3 search it, and Sequences expands it. No final byte
// or number occurs twice, so row order doesn't affect a search, but a key may have several rows:
// Home has 'H', 1 and 7.
constexpr Form kForms[] = {
    {'A', 0, Key::Named(KeyCode::kUp)},
    {'B', 0, Key::Named(KeyCode::kDown)},
    {'C', 0, Key::Named(KeyCode::kRight)},
    {'D', 0, Key::Named(KeyCode::kLeft)},
    {'H', 0, Key::Named(KeyCode::kHome)},
    {'F', 0, Key::Named(KeyCode::kEnd)},
    {'P', 0, Key::Function(1)},
    {'Q', 0, Key::Function(2)},
    {'R', 0, Key::Function(3)},
    {'S', 0, Key::Function(4)},
    {0, 1, Key::Named(KeyCode::kHome)},
    {0, 2, Key::Named(KeyCode::kInsert)},
    {0, 3, Key::Named(KeyCode::kDelete)},
    {0, 4, Key::Named(KeyCode::kEnd)},
    {0, 5, Key::Named(KeyCode::kPageUp)},
    {0, 6, Key::Named(KeyCode::kPageDown)},
    {0, 7, Key::Named(KeyCode::kHome)},
    {0, 8, Key::Named(KeyCode::kEnd)},
    {0, 11, Key::Function(1)},
    {0, 12, Key::Function(2)},
    {0, 13, Key::Function(3)},
    {0, 14, Key::Function(4)},
    {0, 15, Key::Function(5)},
    {0, 17, Key::Function(6)},
    {0, 18, Key::Function(7)},
    {0, 19, Key::Function(8)},
    {0, 20, Key::Function(9)},
    {0, 21, Key::Function(10)},
    {0, 23, Key::Function(11)},
    {0, 24, Key::Function(12)},
};

// The modifier numbers that stand for some modifiers: 1 plus the mask of
// all three, at most.
constexpr int kFirstModifier = 2;
constexpr int kLastModifier = 8;

// The key with that final byte, or with that number.
std::optional<Key> withFinal(char final) {
  // Zero marks the numbered rows, so without this check a zero byte would match the first of them
  // and give Home.
  if (final == 0) return std::nullopt;
  for (const Form& f : kForms) {
    if (f.final == final) return f.key;
  }
  return std::nullopt;
}

std::optional<Key> withNumber(int number) {
  // Likewise, number 0 would match the first row with a final byte and give Up.
  if (number <= 0) return std::nullopt;
  for (const Form& f : kForms) {
    if (f.number == number) return f.key;
  }
  return std::nullopt;
}

std::string text(char32_t rune) {
  std::string out;
  utf8::Append(out, rune);
  return out;
}

}  // namespace

// The named keys must be picked out first: 9 and 13 lie in the control range and would otherwise
// become ctrl+i and ctrl+m.
Key FromChar(char32_t c) {
  switch (c) {
    case 9: return Key::Named(KeyCode::kTab);
    case 13: return Key::Named(KeyCode::kEnter);
    case 27: return Key::Named(KeyCode::kEscape);
    case 127: return Key::Named(KeyCode::kBackspace);
    default: break;
  }
  if (c == 0) return Key::Ctrl('@');
  // 1 to 26 map to letters, so 3 gives 'a' + 2, which is 'c'.
  if (c < 27) return Key::Ctrl(static_cast<char>('a' + c - 1));
  if (c < 32) return Key::Ctrl(static_cast<char>('@' + c));  // \ ] ^ _
  return Key::Rune(c);
}

// With '~' the first number selects the key; with a letter the letter does, and the first number
// is a mere placeholder that may be at most 1. The second number holds the modifiers: final 'A'
// with {1, 5} gives ctrl+up, and '~' with {3, 2} gives shift+delete.
std::optional<Key> FromCsi(char final, const std::vector<int>& numbers) {
  if (numbers.size() > 2) return std::nullopt;
  std::optional<Key> key;
  if (final == '~') {
    if (!numbers.empty()) key = withNumber(numbers[0]);
  } else if (final == 'Z') {
    if (numbers.empty()) key = Key::Named(KeyCode::kBacktab);
  } else if (numbers.empty() || numbers[0] <= 1) {
    key = withFinal(final);
  }
  if (key && numbers.size() == 2) AddModifiers(*key, numbers[1]);
  return key;
}

std::optional<Key> FromSs3(char final) { return withFinal(final); }

// Only sets flags, never clears them. Number 6 gives mask 5, shift and ctrl. The early return
// matters for 0, whose mask of -1 would set all three; bits above the third are ignored.
void AddModifiers(Key& key, int number) {
  if (number < kFirstModifier) return;
  int mask = number - 1;
  if (mask & 1) key.shift = true;
  if (mask & 2) key.alt = true;
  if (mask & 4) key.ctrl = true;
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<Sequence>& Sequences() {
  static const std::vector<Sequence> kSequences = [] {
    std::vector<Sequence> out;
    // Adds eight entries a call: the plain sequence, then one for each modifier number from 2 to
    // 8, placed between `before` and `after`.
    auto add = [&](const std::string& plain, const std::string& before, const std::string& after, Key key) {
      out.push_back({plain, key});
      for (int m = kFirstModifier; m <= kLastModifier; ++m) {
        Key modified = key;
        AddModifiers(modified, m);
        out.push_back({before + std::to_string(m) + after, modified});
      }
    };
    for (const Form& f : kForms) {
      if (f.final != 0) {
        add(std::string("\x1b[") + f.final, "\x1b[1;", std::string(1, f.final), f.key);
        // The ESC "O" form carries no modifiers, so it gets a single entry.
        out.push_back({std::string("\x1bO") + f.final, f.key});
      } else {
        std::string n = std::to_string(f.number);
        add("\x1b[" + n + "~", "\x1b[" + n + ";", "~", f.key);
      }
    }
    out.push_back({"\x1b[Z", Key::Named(KeyCode::kBacktab)});
    return out;
  }();
  return kSequences;
}

std::string Name(const Key& key) {
  bool shift = key.shift;
  std::string name;
  switch (key.code) {
    case KeyCode::kRune: name = text(key.rune); break;
    case KeyCode::kCtrl: name = "ctrl+" + text(key.rune); break;
    case KeyCode::kEnter: name = "enter"; break;
    case KeyCode::kTab: name = "tab"; break;
    case KeyCode::kBacktab:
      // Backtab is named as shifted tab, "shift+tab", whether or not the key's own shift flag is
      // set.
      shift = true;
      name = "tab";
      break;
    case KeyCode::kEscape: name = "esc"; break;
    case KeyCode::kBackspace: name = "backspace"; break;
    case KeyCode::kDelete: name = "delete"; break;
    case KeyCode::kInsert: name = "insert"; break;
    case KeyCode::kLeft: name = "left"; break;
    case KeyCode::kRight: name = "right"; break;
    case KeyCode::kUp: name = "up"; break;
    case KeyCode::kDown: name = "down"; break;
    case KeyCode::kHome: name = "home"; break;
    case KeyCode::kEnd: name = "end"; break;
    case KeyCode::kPageUp: name = "pgup"; break;
    case KeyCode::kPageDown: name = "pgdown"; break;
    // A function key keeps its number in `rune`, so 5 there gives "f5".
    case KeyCode::kFunction: name = "f" + std::to_string(static_cast<unsigned>(key.rune)); break;
  }
  // The fixed order alt, ctrl, shift gives a combination of these flags one spelling, such as
  // "alt+shift+up".
  std::string prefix;
  if (key.alt) prefix += "alt+";
  if (key.ctrl) prefix += "ctrl+";
  if (shift) prefix += "shift+";
  return prefix + name;
}

// An empty result means the key doesn't scroll; a scroll key at the edge returns the unchanged
// offset instead. Shift and ctrl are ignored, while alt rules the key out.
std::optional<int> Scrolled(const Key& key, int offset, int page, int last) {
  if (key.alt) return std::nullopt;
  switch (key.code) {
    case KeyCode::kUp: offset -= 1; break;
    case KeyCode::kDown: offset += 1; break;
    case KeyCode::kPageUp: offset -= page; break;
    case KeyCode::kPageDown: offset += page; break;
    case KeyCode::kHome: offset = 0; break;
    case KeyCode::kEnd: offset = last; break;
    default: return std::nullopt;
  }
  // `last` may be negative, and std::clamp needs its upper bound not below its lower one. With
  // `last` 42, a page of 10 down from 40 gives 50, cut to 42.
  return std::clamp(offset, 0, std::max(last, 0));
}

}  // namespace keys
