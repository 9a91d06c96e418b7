// The key table, keys of control characters, and key names.
#include "lib/keys/keys.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keys {
namespace {

// The bit values match the mask inside xterm's modifier number, which is 1 plus that mask. Number
// 5 is therefore kCtrl (5 - 1 = 4), and number 8 is all three bits (8 - 1 = 7).
enum { kShift = 1, kAlt = 2, kCtrl = 4 };
// Replaces all three flags instead of adding to them, so a flag the key came with is cleared when
// its bit is missing; 0 gives the key without modifiers. It works on its own copy.
Key with(Key key, int modifiers) {
  key.shift = (modifiers & kShift) != 0;
  key.alt = (modifiers & kAlt) != 0;
  key.ctrl = (modifiers & kCtrl) != 0;
  return key;
}

// Tab (9), Enter (13) and Escape (27) lie inside the range of control codes but have keys of their
// own, so the neighbours 8, 10, 26 and 28 check that those exceptions stay single codes. 0x85 is a
// control character too, but above ASCII, and must come back as a plain character.
TEST(FromChar, ControlCodesAreTheirKeys) {
  struct Case {
    char32_t in;
    Key key;
  } cases[] = {
      {0, Key::Ctrl('@')},
      {1, Key::Ctrl('a')},
      {3, Key::Ctrl('c')},
      {8, Key::Ctrl('h')},
      {9, Key::Named(KeyCode::kTab)},
      {10, Key::Ctrl('j')},
      {13, Key::Named(KeyCode::kEnter)},
      {26, Key::Ctrl('z')},
      {27, Key::Named(KeyCode::kEscape)},
      {28, Key::Ctrl('\\')},
      {29, Key::Ctrl(']')},
      {30, Key::Ctrl('^')},
      {31, Key::Ctrl('_')},
      {127, Key::Named(KeyCode::kBackspace)},
      {' ', Key::Rune(' ')},
      {'Q', Key::Rune('Q')},
      {U'é', Key::Rune(U'é')},
      {0x85, Key::Rune(0x85)},
  };
  // The cast prints the code as a number, which stays readable for control characters. It is also
  // needed to compile: C++20 deletes the output of a char32_t to a narrow stream.
  for (const Case& c : cases) EXPECT_EQ(FromChar(c.in), c.key) << "code " << static_cast<unsigned>(c.in);
}

// For a letter the first number carries no information: absent, empty (-1), 0 and 1 all give the
// same key, while a 2 before A gives nothing. For "~" the first number picks the key, so a missing
// or empty one gives nothing. A second number adds modifiers, as {3, 5} turns Delete into
// Ctrl+Delete, and a third rules the sequence out.
TEST(KeyTable, CsiAndSs3SequencesGiveTheirKeys) {
  struct Case {
    char final;
    std::vector<int> numbers;
    // Empty when the sequence stands for no key, which is a different result from a default Key.
    std::optional<Key> key;
  } cases[] = {
      {'A', {}, Key::Named(KeyCode::kUp)},
      {'B', {}, Key::Named(KeyCode::kDown)},
      {'C', {}, Key::Named(KeyCode::kRight)},
      {'D', {}, Key::Named(KeyCode::kLeft)},
      {'H', {}, Key::Named(KeyCode::kHome)},
      {'F', {}, Key::Named(KeyCode::kEnd)},
      {'P', {}, Key::Function(1)},
      {'S', {}, Key::Function(4)},
      {'A', {1}, Key::Named(KeyCode::kUp)},
      {'A', {0}, Key::Named(KeyCode::kUp)},
      {'A', {-1, 5}, with(Key::Named(KeyCode::kUp), kCtrl)},  // ESC [;5A
      {'D', {1, 3}, with(Key::Named(KeyCode::kLeft), kAlt)},
      {'Q', {1, 2}, with(Key::Function(2), kShift)},
      {'A', {2}, std::nullopt},
      {'A', {1, 5, 1}, std::nullopt},
      {'E', {}, std::nullopt},
      {'a', {}, std::nullopt},
      {'~', {1}, Key::Named(KeyCode::kHome)},
      {'~', {7}, Key::Named(KeyCode::kHome)},
      {'~', {2}, Key::Named(KeyCode::kInsert)},
      {'~', {3}, Key::Named(KeyCode::kDelete)},
      {'~', {4}, Key::Named(KeyCode::kEnd)},
      {'~', {8}, Key::Named(KeyCode::kEnd)},
      {'~', {5}, Key::Named(KeyCode::kPageUp)},
      {'~', {6}, Key::Named(KeyCode::kPageDown)},
      {'~', {11}, Key::Function(1)},
      {'~', {15}, Key::Function(5)},
      {'~', {17}, Key::Function(6)},
      {'~', {21}, Key::Function(10)},
      {'~', {23}, Key::Function(11)},
      {'~', {24}, Key::Function(12)},
      {'~', {3, 5}, with(Key::Named(KeyCode::kDelete), kCtrl)},
      {'~', {}, std::nullopt},
      {'~', {-1}, std::nullopt},
      {'Z', {}, Key::Named(KeyCode::kBacktab)},
      {'Z', {1, 2}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Text for the failure message only: {1, 5} becomes "1;5;", and an empty list leaves it empty.
    std::string numbers;
    for (int n : c.numbers) numbers += std::to_string(n) + ";";
    EXPECT_EQ(FromCsi(c.final, c.numbers), c.key) << "final " << c.final << ", numbers " << numbers;
  }
  // Numbers of any size are safe to hand over.
  for (int number : {INT_MIN, -2, 0, 9, 10, 16, 22, 25, 200, INT_MAX}) {
    // None of these numbers has a key before "~": 9, 10, 16 and 22 fall in the gaps of the table,
    // the others lie outside it.
    EXPECT_EQ(FromCsi('~', {number}), std::nullopt) << number;
    // The number serves as both first number and modifier number here. Only the first decides
    // whether there is a key, so 0 gives one and 9 gives none. INT_MIN gets through to the
    // modifier step, where a plain subtraction of 1 would overflow.
    EXPECT_EQ(FromCsi('A', {number, number}).has_value(), number <= 1) << number;
  }
  // An optional compared with a Key is equal only when it holds that key, so an empty result fails
  // here as well.
  EXPECT_EQ(FromSs3('A'), Key::Named(KeyCode::kUp));
  EXPECT_EQ(FromSs3('F'), Key::Named(KeyCode::kEnd));
  EXPECT_EQ(FromSs3('R'), Key::Function(3));
  // Z and "~" are final bytes with a meaning after ESC "[" only, so they must give nothing after
  // ESC "O".
  for (char final : {'\0', 'E', 'Z', '~', 'a'}) EXPECT_EQ(FromSs3(final), std::nullopt) << final;
}

// Worked from the mask, number 4 is 3, Shift and Alt. Number 10 is 9, binary 1001, whose top bit
// is dropped to leave Shift. INT_MAX less 1 ends in binary 110, Alt and Ctrl. Numbers below 2 must
// be caught before the mask is taken, since 0 less 1 has every bit set.
TEST(KeyTable, ModifierNumbersSetShiftAltAndCtrl) {
  struct Case {
    int number;
    int modifiers;
  } cases[] = {
      {1, 0}, {2, kShift},  {3, kAlt},    {4, kShift | kAlt},      {5, kCtrl}, {8, kShift | kAlt | kCtrl},
      {9, 0}, {10, kShift},  // bits past Ctrl are ignored
      {0, 0}, {-1, 0},      {INT_MIN, 0}, {INT_MAX, kAlt | kCtrl},
  };
  for (const Case& c : cases) {
    // A fresh key for each case, because AddModifiers changes its argument in place and flags from
    // one number must not reach the next.
    Key key = Key::Named(KeyCode::kUp);
    AddModifiers(key, c.number);
    EXPECT_EQ(key, with(Key::Named(KeyCode::kUp), c.modifiers)) << "number " << c.number;
  }
}

// The nine forms of a final byte are the bare one, seven with modifiers 2 to 8, and the one after
// ESC "O"; a numbered key lacks the last. That makes 90 + 160 + 1 = 251 sequences, so adding a key
// to the table means changing the count here.
TEST(KeyTable, SequencesHoldEveryFormOnce) {
  const std::vector<Sequence>& all = Sequences();
  std::set<std::string> texts;
  // The insertion reports false for a text already in the set, which is how a duplicate shows up.
  // The message spells out ESC and skips the first byte, so no raw escape reaches the terminal
  // that shows the failure.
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
    // Without this flag a sequence absent from the table would pass unnoticed, as the comparison
    // below runs only on a match.
    bool found = false;
    for (const Sequence& s : all) {
      if (s.text != c.text) continue;
      found = true;
      EXPECT_EQ(s.key, c.key) << "ESC" << c.text.substr(1);
    }
    EXPECT_TRUE(found) << "ESC" << c.text.substr(1);
  }
}

// Backtab is named "shift+tab" though its shift flag is unset: the prefix belongs to the name, and
// alt goes before it. A capital Q likewise gets no "shift+".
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

// All rows use a page of 5 lines and a last line of 10. Page Down from 8 would reach 13 and stops
// at 10; Page Up from 3 would reach -2 and stops at 0.
TEST(Scrolled, MovementKeysMoveWithinTheEndsAndOtherKeysDoNot) {
  struct Case {
    Key key;
    int offset;
    // Empty means the key is no movement key. A movement that has nowhere to go still gives a
    // line, as Up at 0 gives 0.
    std::optional<int> to;
  };
  const Case cases[] = {
      {Key::Named(KeyCode::kDown), 3, 4},     {Key::Named(KeyCode::kUp), 3, 2},
      {Key::Named(KeyCode::kUp), 0, 0},       {Key::Named(KeyCode::kDown), 10, 10},
      {Key::Named(KeyCode::kPageDown), 3, 8}, {Key::Named(KeyCode::kPageDown), 8, 10},
      {Key::Named(KeyCode::kPageUp), 3, 0},   {Key::Named(KeyCode::kHome), 7, 0},
      {Key::Named(KeyCode::kEnd), 2, 10},     {Key::Named(KeyCode::kDown, true), 3, std::nullopt},
      {Key::Rune('j'), 3, std::nullopt},      {Key::Named(KeyCode::kLeft), 3, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Scrolled(c.key, c.offset, 5, 10), c.to) << Name(c.key) << " at " << c.offset;
  // Nothing to scroll: every movement stays at the top.
  EXPECT_EQ(Scrolled(Key::Named(KeyCode::kEnd), 0, 5, 0), 0);
}

}  // namespace
}  // namespace keys
