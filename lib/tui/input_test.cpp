// Terminal input to keys: UTF-8 bytes to characters, characters, modified
// cursor key names, Alt pairing.
#include "lib/tui/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/harness/profile.h"

namespace tui {
namespace {

// A named key with modifiers.
enum { kShift = 1, kAlt = 2, kCtrl = 4 };
// The modifiers are bits that add up: kShift | kAlt is 3 and sets both flags. The digit in the
// names and sequences below is one more than this sum, so 7 is 1 + 2 + 4, Alt and Ctrl.
Key named(KeyCode code, int modifiers = 0) {
  Key key = Key::Named(code);
  key.shift = (modifiers & kShift) != 0;
  key.alt = (modifiers & kAlt) != 0;
  key.ctrl = (modifiers & kCtrl) != 0;
  return key;
}

// The characters a run of bytes gives, fed one at a time, and then what an
// unfinished character left at the end flushes as.
TEST(Utf8Decoder, PutsCharactersTogetherAndReplacesEachBadByte) {
  constexpr char32_t kBad = 0xFFFD;
  struct Case {
    std::string bytes;
    std::u32string chars;
    std::u32string flushed;
  } cases[] = {
      {"abc", U"abc", U""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", U"\u00e9\u20ac\U0001F600", U""},
      {"a\xff"
       "bc",
       {U'a', kBad, U'b', U'c'},
       U""},
      {"\x80\xbf", {kBad, kBad}, U""},
      // Cut short by the next byte: one U+FFFD, and the byte counts on its own.
      {"a\xc3"
       "b",
       {U'a', kBad, U'b'},
       U""},
      {"\xe2\x82"
       "b",
       {kBad, U'b'},
       U""},
      {"\xe2\xc3\xa9", {kBad, U'\u00e9'}, U""},
      // Overlong forms, surrogates and values past U+10FFFF are no characters.
      {"\xc0\xaf", {kBad, kBad}, U""},
      {"\xe0\x80\xaf", {kBad, kBad, kBad}, U""},
      {"\xed\xa0\x80", {kBad, kBad, kBad}, U""},
      {"\xf4\x90\x80\x80", {kBad, kBad, kBad, kBad}, U""},
      // Unfinished at the end: it waits, and flushes as one U+FFFD.
      {"a\xe2\x82", U"a", {kBad}},
  };
  for (const Case& c : cases) {
    Utf8Decoder decoder;
    std::u32string got;
    for (char b : c.bytes) {
      for (char32_t ch : decoder.Feed(static_cast<unsigned char>(b))) got += ch;
    }
    std::u32string flushed;
    if (auto ch = decoder.Flush()) flushed += *ch;
    EXPECT_TRUE(got == c.chars) << "bytes: " << harness::Visible(c.bytes);
    EXPECT_TRUE(flushed == c.flushed) << "bytes: " << harness::Visible(c.bytes);
    EXPECT_FALSE(decoder.Flush().has_value());
  }
}

TEST(KeyFromChar, MapsControlCodesAndCharacters) {
  struct Case {
    char32_t in;
    Key key;
  };
  const std::vector<Case> cases = {
      {9, Key::Named(KeyCode::kTab)},
      {13, Key::Named(KeyCode::kEnter)},
      {10, Key::Named(KeyCode::kEnter)},
      {27, Key::Named(KeyCode::kEscape)},
      {127, Key::Named(KeyCode::kBackspace)},
      {8, Key::Ctrl('h')},
      {1, Key::Ctrl('a')},
      {3, Key::Ctrl('c')},
      {23, Key::Ctrl('w')},
      {26, Key::Ctrl('z')},
      {0, Key::Ctrl('@')},
      {29, Key::Ctrl(']')},
      {31, Key::Ctrl('_')},
      {' ', Key::Rune(' ')},
      {'a', Key::Rune('a')},
      {U'日', Key::Rune(U'日')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyFromChar(c.in), c.key) << "code " << static_cast<unsigned>(c.in);
  }
}

// A bare name means Shift, and a digit replaces that: kRIT4 is 4 - 1 = 3, Shift and Alt. Names
// that only resemble these must give nothing: 9 is past the highest modifier number, 8, and a
// second digit is refused even when the first alone would do.
TEST(KeyFromName, ReadsModifiersOfCursorKeys) {
  struct Case {
    std::string name;
    std::optional<Key> key;
  };
  const std::vector<Case> cases = {
      {"kLFT3", named(KeyCode::kLeft, kAlt)},
      {"kRIT3", named(KeyCode::kRight, kAlt)},
      {"kRIT4", named(KeyCode::kRight, kShift | kAlt)},
      {"kLFT7", named(KeyCode::kLeft, kCtrl | kAlt)},
      {"kLFT5", named(KeyCode::kLeft, kCtrl)},
      {"kLFT", named(KeyCode::kLeft, kShift)},
      {"kHOM3", named(KeyCode::kHome, kAlt)},
      {"kEND5", named(KeyCode::kEnd, kCtrl)},
      {"kDC3", named(KeyCode::kDelete, kAlt)},
      {"kUP", named(KeyCode::kUp, kShift)},
      {"kDN6", named(KeyCode::kDown, kShift | kCtrl)},
      {"kLFT9", std::nullopt},
      {"kLFT33", std::nullopt},
      {"kf1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyFromName(c.name), c.key) << c.name;
}

TEST(CommonKeySequences, KnowsTheUsualFormsOfTheEditingKeys) {
  struct Case {
    std::string text;
    Key key;
  };
  const std::vector<Case> cases = {
      {"\x1b[D", named(KeyCode::kLeft)},
      {"\x1bOD", named(KeyCode::kLeft)},
      {"\x1b[1;3D", named(KeyCode::kLeft, kAlt)},
      {"\x1b[1;3C", named(KeyCode::kRight, kAlt)},
      {"\x1b[1;5C", named(KeyCode::kRight, kCtrl)},
      {"\x1b[1;4D", named(KeyCode::kLeft, kShift | kAlt)},
      {"\x1b[1~", named(KeyCode::kHome)},
      {"\x1b[7~", named(KeyCode::kHome)},
      {"\x1b[H", named(KeyCode::kHome)},
      {"\x1bOH", named(KeyCode::kHome)},
      {"\x1b[4~", named(KeyCode::kEnd)},
      {"\x1b[8~", named(KeyCode::kEnd)},
      {"\x1b[F", named(KeyCode::kEnd)},
      {"\x1b[3~", named(KeyCode::kDelete)},
      {"\x1b[3;3~", named(KeyCode::kDelete, kAlt)},
      {"\x1b[Z", named(KeyCode::kBacktab)},
      {"\x1b[5~", named(KeyCode::kPageUp)},
      {"\x1b[6~", named(KeyCode::kPageDown)},
      {"\x1b[2;8~", named(KeyCode::kInsert, kShift | kAlt | kCtrl)},
  };
  const std::vector<keys::Sequence>& all = CommonKeySequences();
  for (const Case& c : cases) {
    auto found = std::find_if(all.begin(), all.end(), [&](const keys::Sequence& s) { return s.text == c.text; });
    ASSERT_NE(found, all.end()) << "ESC" << c.text.substr(1);
    EXPECT_EQ(found->key, c.key) << "ESC" << c.text.substr(1);
  }
  // The function keys are left to the terminal description.
  for (const char* text : {"\x1bOP", "\x1b[1;5S", "\x1b[15~", "\x1b[24;2~"}) {
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [&](const keys::Sequence& s) { return s.text == text; }))
        << "ESC" << text + 1;
  }
  // Each sequence stands for one key only.
  for (size_t i = 0; i < all.size(); ++i) {
    for (size_t j = i + 1; j < all.size(); ++j) EXPECT_NE(all[i].text, all[j].text) << "ESC" << all[i].text.substr(1);
  }
}

TEST(AltPairing, JoinsEscapeWithTheKeyInTheSameBurst) {
  AltPairing pairing;
  EXPECT_TRUE(pairing.Feed(Key::Named(KeyCode::kEscape)).empty());
  EXPECT_EQ(pairing.Feed(Key::Rune('b')), (std::vector<Key>{Key::Rune('b', true)}));
  EXPECT_EQ(pairing.Flush(), std::nullopt);

  EXPECT_TRUE(pairing.Feed(Key::Named(KeyCode::kEscape)).empty());
  EXPECT_EQ(pairing.Feed(Key::Named(KeyCode::kLeft)), (std::vector<Key>{Key::Named(KeyCode::kLeft, true)}));

  // ESC ESC: Alt+Escape.
  pairing.Feed(Key::Named(KeyCode::kEscape));
  EXPECT_EQ(pairing.Feed(Key::Named(KeyCode::kEscape)), (std::vector<Key>{Key::Named(KeyCode::kEscape, true)}));
  EXPECT_EQ(pairing.Flush(), std::nullopt);
}

TEST(AltPairing, EscapeAloneIsEscape) {
  AltPairing pairing;
  EXPECT_EQ(pairing.Feed(Key::Rune('x')), (std::vector<Key>{Key::Rune('x')}));
  EXPECT_EQ(pairing.Flush(), std::nullopt);
  pairing.Feed(Key::Named(KeyCode::kEscape));
  // Flush must let go of the ESC as well as return it, or the b that follows would come out as
  // Alt+b.
  EXPECT_EQ(pairing.Flush(), Key::Named(KeyCode::kEscape));
  // The next burst starts afresh.
  EXPECT_EQ(pairing.Feed(Key::Rune('b')), (std::vector<Key>{Key::Rune('b')}));
}

// The same rule as the rest of the program's: the Unicode tables of
// lib/utf8 decide, so a field never takes what the monitor or the log would
// show escaped.
TEST(IsPrintable, TakesWhatTheUnicodeTablesCallPrintable) {
  for (char32_t c : {U'a', U' ', U'~', U'é', U'日', U'\U0001F600'}) {
    EXPECT_TRUE(IsPrintable(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {char32_t{0}, char32_t{9}, char32_t{31}, char32_t{127}, char32_t{0x85}, char32_t{0x9f},
                     char32_t{0xD800}, char32_t{0x110000}, char32_t{0x0378},  // not assigned
                     char32_t{0x00A0},                                        // a space other than the ASCII one
                     char32_t{0x200B},                                        // a format character (zero width space)
                     char32_t{0xE000}}) {                                     // private use
    EXPECT_FALSE(IsPrintable(c)) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace tui
