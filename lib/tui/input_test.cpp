// Terminal input to keys: characters, modified cursor key names, Alt pairing.
#include "lib/tui/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tui {
namespace {

TEST(KeyFromChar, MapsControlCodesAndCharacters) {
  struct Case {
    char32_t in;
    Key key;
  };
  const std::vector<Case> cases = {
      {9, Key::Named(KeyCode::kTab)},       {13, Key::Named(KeyCode::kEnter)},
      {10, Key::Named(KeyCode::kEnter)},    {27, Key::Named(KeyCode::kEscape)},
      {127, Key::Named(KeyCode::kBackspace)}, {8, Key::Ctrl('h')},
      {1, Key::Ctrl('a')},                  {3, Key::Ctrl('c')},
      {23, Key::Ctrl('w')},                 {26, Key::Ctrl('z')},
      {0, Key::Ctrl('@')},                  {29, Key::Ctrl(']')},
      {31, Key::Ctrl('_')},                 {' ', Key::Rune(' ')},
      {'a', Key::Rune('a')},                {U'日', Key::Rune(U'日')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyFromChar(c.in), c.key) << "code " << static_cast<unsigned>(c.in);
  }
}

TEST(KeyFromName, ReadsModifiersOfCursorKeys) {
  struct Case {
    std::string name;
    std::optional<Key> key;
  };
  const std::vector<Case> cases = {
      {"kLFT3", Key::Named(KeyCode::kLeft, true)},   // Alt
      {"kRIT3", Key::Named(KeyCode::kRight, true)},
      {"kRIT4", Key::Named(KeyCode::kRight, true)},  // Shift+Alt
      {"kLFT7", Key::Named(KeyCode::kLeft, true)},   // Ctrl+Alt
      {"kLFT5", Key::Named(KeyCode::kLeft)},         // Ctrl
      {"kLFT", Key::Named(KeyCode::kLeft)},          // Shift
      {"kHOM3", Key::Named(KeyCode::kHome, true)},
      {"kEND5", Key::Named(KeyCode::kEnd)},
      {"kDC3", Key::Named(KeyCode::kDelete, true)},
      {"kUP", Key::Named(KeyCode::kUp)},
      {"kDN6", Key::Named(KeyCode::kDown)},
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
      {"\x1b[D", Key::Named(KeyCode::kLeft)},          {"\x1bOD", Key::Named(KeyCode::kLeft)},
      {"\x1b[1;3D", Key::Named(KeyCode::kLeft, true)}, {"\x1b[1;3C", Key::Named(KeyCode::kRight, true)},
      {"\x1b[1;5C", Key::Named(KeyCode::kRight)},      {"\x1b[1;4D", Key::Named(KeyCode::kLeft, true)},
      {"\x1b[1~", Key::Named(KeyCode::kHome)},         {"\x1b[7~", Key::Named(KeyCode::kHome)},
      {"\x1b[H", Key::Named(KeyCode::kHome)},          {"\x1bOH", Key::Named(KeyCode::kHome)},
      {"\x1b[4~", Key::Named(KeyCode::kEnd)},          {"\x1b[8~", Key::Named(KeyCode::kEnd)},
      {"\x1b[F", Key::Named(KeyCode::kEnd)},           {"\x1b[3~", Key::Named(KeyCode::kDelete)},
      {"\x1b[3;3~", Key::Named(KeyCode::kDelete, true)}, {"\x1b[Z", Key::Named(KeyCode::kBacktab)},
      {"\x1b[5~", Key::Named(KeyCode::kPageUp)},       {"\x1b[6~", Key::Named(KeyCode::kPageDown)},
  };
  const std::vector<KeySequence>& all = CommonKeySequences();
  for (const Case& c : cases) {
    auto found = std::find_if(all.begin(), all.end(), [&](const KeySequence& s) { return s.text == c.text; });
    ASSERT_NE(found, all.end()) << "ESC" << c.text.substr(1);
    EXPECT_EQ(found->key, c.key) << "ESC" << c.text.substr(1);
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
  EXPECT_EQ(pairing.Feed(Key::Named(KeyCode::kEscape)),
            (std::vector<Key>{Key::Named(KeyCode::kEscape, true)}));
  EXPECT_EQ(pairing.Flush(), std::nullopt);
}

TEST(AltPairing, EscapeAloneIsEscape) {
  AltPairing pairing;
  EXPECT_EQ(pairing.Feed(Key::Rune('x')), (std::vector<Key>{Key::Rune('x')}));
  EXPECT_EQ(pairing.Flush(), std::nullopt);
  pairing.Feed(Key::Named(KeyCode::kEscape));
  EXPECT_EQ(pairing.Flush(), Key::Named(KeyCode::kEscape));
  // The next burst starts afresh.
  EXPECT_EQ(pairing.Feed(Key::Rune('b')), (std::vector<Key>{Key::Rune('b')}));
}

TEST(IsPrintable, RefusesControlCharacters) {
  for (char32_t c : {U'a', U' ', U'~', U'\u00a0', U'é', U'日', U'\U0001F600'}) {
    EXPECT_TRUE(IsPrintable(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {char32_t{0}, char32_t{9}, char32_t{31}, char32_t{127}, char32_t{0x85}, char32_t{0x9f},
                     char32_t{0xD800}, char32_t{0x110000}}) {
    EXPECT_FALSE(IsPrintable(c)) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace tui
