// The key table, keys of control characters, and key names.
#include "lib/keys/keys.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

namespace keys {
namespace {

enum { kShift = 1, kAlt = 2, kCtrl = 4 };
Key with(Key key, int modifiers) {
  key.shift = (modifiers & kShift) != 0;
  key.alt = (modifiers & kAlt) != 0;
  key.ctrl = (modifiers & kCtrl) != 0;
  return key;
}

TEST(FromChar, ControlCodesAreTheirKeys) {
  struct Case {
    char32_t in;
    Key key;
  } cases[] = {
      {0, Key::Ctrl('@')},      {1, Key::Ctrl('a')},   {3, Key::Ctrl('c')},
      {8, Key::Ctrl('h')},      {9, Key::Named(KeyCode::kTab)},
      {10, Key::Ctrl('j')},     {13, Key::Named(KeyCode::kEnter)},
      {26, Key::Ctrl('z')},     {27, Key::Named(KeyCode::kEscape)},
      {28, Key::Ctrl('\\')},    {29, Key::Ctrl(']')},  {30, Key::Ctrl('^')},
      {31, Key::Ctrl('_')},     {127, Key::Named(KeyCode::kBackspace)},
      {' ', Key::Rune(' ')},    {'Q', Key::Rune('Q')}, {U'é', Key::Rune(U'é')},
      {0x85, Key::Rune(0x85)},
  };
  for (const Case& c : cases) EXPECT_EQ(FromChar(c.in), c.key) << "code " << static_cast<unsigned>(c.in);
}

TEST(KeyTable, FinalBytesAndNumbersGiveTheirKeys) {
  struct Case {
    char final;
    int number;
    Key key;
  } cases[] = {
      {'A', 0, Key::Named(KeyCode::kUp)},     {'B', 0, Key::Named(KeyCode::kDown)},
      {'C', 0, Key::Named(KeyCode::kRight)},  {'D', 0, Key::Named(KeyCode::kLeft)},
      {'H', 0, Key::Named(KeyCode::kHome)},   {'F', 0, Key::Named(KeyCode::kEnd)},
      {'P', 0, Key::Function(1)},             {'S', 0, Key::Function(4)},
      {0, 1, Key::Named(KeyCode::kHome)},     {0, 7, Key::Named(KeyCode::kHome)},
      {0, 2, Key::Named(KeyCode::kInsert)},   {0, 3, Key::Named(KeyCode::kDelete)},
      {0, 4, Key::Named(KeyCode::kEnd)},      {0, 8, Key::Named(KeyCode::kEnd)},
      {0, 5, Key::Named(KeyCode::kPageUp)},   {0, 6, Key::Named(KeyCode::kPageDown)},
      {0, 11, Key::Function(1)},              {0, 15, Key::Function(5)},
      {0, 17, Key::Function(6)},              {0, 21, Key::Function(10)},
      {0, 23, Key::Function(11)},             {0, 24, Key::Function(12)},
  };
  for (const Case& c : cases) {
    std::optional<Key> got = c.final != 0 ? FromFinal(c.final) : FromNumber(c.number);
    EXPECT_EQ(got, c.key) << "final " << c.final << ", number " << c.number;
  }
  for (char final : {'\0', 'E', 'G', 'T', 'Z', 'a', '~'}) EXPECT_EQ(FromFinal(final), std::nullopt) << final;
  for (int number : {INT_MIN, -1, 0, 9, 10, 16, 22, 25, 200, INT_MAX}) {
    EXPECT_EQ(FromNumber(number), std::nullopt) << number;
  }
}

TEST(KeyTable, ModifierNumbersSetShiftAltAndCtrl) {
  struct Case {
    int number;
    int modifiers;
  } cases[] = {
      {1, 0},          {2, kShift},          {3, kAlt}, {4, kShift | kAlt}, {5, kCtrl},
      {8, kShift | kAlt | kCtrl}, {9, 0},    {10, kShift},  // bits past Ctrl are ignored
      {0, 0},          {-1, 0},              {INT_MIN, 0},  {INT_MAX, kAlt | kCtrl},
  };
  for (const Case& c : cases) {
    Key key = Key::Named(KeyCode::kUp);
    AddModifiers(key, c.number);
    EXPECT_EQ(key, with(Key::Named(KeyCode::kUp), c.modifiers)) << "number " << c.number;
  }
}

TEST(KeyTable, SequencesHoldEveryFormOnce) {
  const std::vector<Sequence>& all = Sequences();
  std::set<std::string> texts;
  for (const Sequence& s : all) EXPECT_TRUE(texts.insert(s.text).second) << "ESC" << s.text.substr(1);
  // Ten keys with a final byte in nine forms, twenty numbers in eight, and Backtab.
  EXPECT_EQ(all.size(), 10u * 9 + 20u * 8 + 1);
  struct Case {
    std::string text;
    Key key;
  } cases[] = {
      {"\x1b[A", Key::Named(KeyCode::kUp)},
      {"\x1bOA", Key::Named(KeyCode::kUp)},
      {"\x1b[1;5D", with(Key::Named(KeyCode::kLeft), kCtrl)},
      {"\x1b[1;2Q", with(Key::Function(2), kShift)},
      {"\x1bOS", Key::Function(4)},
      {"\x1b[3~", Key::Named(KeyCode::kDelete)},
      {"\x1b[6;3~", with(Key::Named(KeyCode::kPageDown), kAlt)},
      {"\x1b[24;8~", with(Key::Function(12), kShift | kAlt | kCtrl)},
      {"\x1b[Z", Key::Named(KeyCode::kBacktab)},
  };
  for (const Case& c : cases) {
    bool found = false;
    for (const Sequence& s : all) {
      if (s.text != c.text) continue;
      found = true;
      EXPECT_EQ(s.key, c.key) << "ESC" << c.text.substr(1);
    }
    EXPECT_TRUE(found) << "ESC" << c.text.substr(1);
  }
}

TEST(Name, NamesKeysWithTheirModifiersInOrder) {
  struct Case {
    Key key;
    std::string name;
  } cases[] = {
      {Key::Rune('q'), "q"},
      {Key::Rune('Q'), "Q"},
      {Key::Rune(' '), " "},
      {Key::Rune(U'é'), "\xc3\xa9"},
      {Key::Rune('q', true), "alt+q"},
      {Key::Ctrl('c'), "ctrl+c"},
      {Key::Ctrl('@'), "ctrl+@"},
      {Key::Ctrl('\\'), "ctrl+\\"},
      {with(Key::Ctrl('c'), kAlt), "alt+ctrl+c"},
      {Key::Named(KeyCode::kEnter), "enter"},
      {Key::Named(KeyCode::kTab), "tab"},
      {Key::Named(KeyCode::kBacktab), "shift+tab"},
      {Key::Named(KeyCode::kBacktab, true), "alt+shift+tab"},
      {Key::Named(KeyCode::kEscape), "esc"},
      {Key::Named(KeyCode::kEscape, true), "alt+esc"},
      {Key::Named(KeyCode::kBackspace), "backspace"},
      {Key::Named(KeyCode::kDelete), "delete"},
      {Key::Named(KeyCode::kInsert), "insert"},
      {Key::Named(KeyCode::kLeft), "left"},
      {Key::Named(KeyCode::kRight), "right"},
      {Key::Named(KeyCode::kUp), "up"},
      {Key::Named(KeyCode::kDown), "down"},
      {Key::Named(KeyCode::kHome), "home"},
      {Key::Named(KeyCode::kEnd), "end"},
      {Key::Named(KeyCode::kPageUp), "pgup"},
      {Key::Named(KeyCode::kPageDown), "pgdown"},
      {Key::Function(1), "f1"},
      {Key::Function(12), "f12"},
      {with(Key::Named(KeyCode::kUp), kCtrl), "ctrl+up"},
      {with(Key::Named(KeyCode::kDown), kShift), "shift+down"},
      {with(Key::Named(KeyCode::kLeft), kShift | kAlt | kCtrl), "alt+ctrl+shift+left"},
      {with(Key::Function(5), kCtrl), "ctrl+f5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Name(c.key), c.name);
}

}  // namespace
}  // namespace keys
