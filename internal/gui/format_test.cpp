// The monitor's cell texts.
#include "internal/gui/format.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lib/utf8/utf8.h"

namespace gui {
namespace {

// Cases sit on both sides of each change of form: 3599 gives "59:59" and 3600 "1:00:00", 86399
// "23:59:59" and 86400 "1d 0h". The longest, 277259 seconds, is 77 whole hours, so 77 / 24 = 3
// days and 77 % 24 = 5 hours; its last 59 seconds are dropped.
TEST(Duration, MinutesHoursThenDaysAndHours) {
  const std::pair<int64_t, std::string> cases[] = {
      {0, "0:00"},       {9, "0:09"},         {61, "1:01"},     {3599, "59:59"},
      {3600, "1:00:00"}, {86399, "23:59:59"}, {86400, "1d 0h"}, {3 * 86400 + 5 * 3600 + 59, "3d 5h"},
      {-5, "0:00"},
  };
  for (const auto& [seconds, want] : cases) EXPECT_EQ(duration(seconds), want) << seconds;
}

TEST(Flatten, WhiteSpaceRunsBecomeOneBlankAndControlsShowAsEscapes) {
  // Several inputs stop the ASCII part midway and hand over to the general loop. In "end
  // \xc3\xa9" the first part has written "end " when it meets the longer character; it takes that
  // blank back as pending, and the loop writes it again because text follows. After "\t " nothing
  // has been written yet, so no blank is pending.
  const std::pair<std::string, std::string> cases[] = {
      {"select  1\n\tfrom t\r\n", "select 1 from t"},
      {"  lead and trail  ", "lead and trail"},
      {"bell\x07 esc\x1b[2J", "bell\\a esc\\x1b[2J"},
      {"bad \xff byte", "bad \\xff byte"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a \n b\x7f", "a b\\u007f"},
      {"end  \xc3\xa9", "end \xc3\xa9"},
      {"\t \xc3\xa9 x ", "\xc3\xa9 x"},
      {"日本 語\n", "日本 語"},
      {" \n\t ", ""},
  };
  for (const auto& [in, want] : cases) {
    // A width flatten can't give: starting from 0 would hide a call that never sets it for the
    // input that is all white space.
    int width = -1;
    // `in` is const, so this picks the string_view overload; the one that takes over its argument
    // is called in the random test below.
    EXPECT_EQ(flatten(in, width), want) << in;
    EXPECT_EQ(width, utf8::Width(want)) << in;
  }
}

// flatten as plainly as it can be written: character by character.
std::string plainFlatten(std::string_view s) {
  std::string out;
  // A run of white space only sets this flag, however long it is; the blank itself is written when
  // more text comes, so a trailing run leaves nothing.
  bool blank = false;
  for (size_t pos = 0; pos < s.size();) {
    const utf8::Decoded d = utf8::DecodeAt(s, pos);
    const bool space = d.valid && (d.rune == ' ' || (d.rune >= '\t' && d.rune <= '\r'));
    if (space) {
      // With nothing written yet there is no word to separate, which drops leading white space.
      blank = !out.empty();
    } else {
      if (blank) out += ' ';
      blank = false;
      if (d.valid && utf8::Printable(d.rune)) {
        out.append(s.substr(pos, d.size));
      } else {
        utf8::AppendEscaped(out, s.substr(pos, d.size), '\\');
      }
    }
    pos += d.size;
  }
  return out;
}

// Random texts of what a query holds (words, runs of blanks and line ends,
// controls, characters beyond ASCII, invalid bytes), some long enough for
// the fast paths that take 8 and 16 bytes at a time: flatten gives what the
// plain version gives, with its width, whichever way it is called.
TEST(Flatten, GivesWhatThePlainVersionGivesOnRandomTexts) {
  // A fixed seed, so that a failing text comes up again on the next run.
  std::mt19937 gen(20270103);
  // The order matters: the mostly plain texts draw from the first four entries only, so these must
  // stay words and blanks. The last two are 16 bytes each, one without blanks and one with a pair
  // of them inside.
  const std::vector<std::string> pieces = {"select",
                                           "from",
                                           " ",
                                           "  ",
                                           "\t",
                                           "\n",
                                           "\r\n",
                                           "x",
                                           "1",
                                           "=",
                                           "(",
                                           ")",
                                           ",",
                                           "'a b'",
                                           "\x01",
                                           "\x1b[2J",
                                           "\x7f",
                                           "\xc3\xa9",
                                           "\xe6\x97\xa5",
                                           "\xf0\x9f\x98\x80",
                                           "\xff",
                                           "\xc3",
                                           "\xe2\x80\x8b",
                                           "\xcd\xb8",
                                           "abcdefghijklmnop",
                                           "sixteen  blanks "};
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 80);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const int n = length(gen);
    // Half of them mostly plain words, as most queries are.
    const bool plain = i % 2 == 0;
    // The condition is (plain && k % 7 != 3): in a plain text, pieces 3, 10, 17 and so on still
    // come from the whole list, which puts an odd byte between stretches of words. The added "w"
    // ends each of the others in a letter.
    for (int k = 0; k < n; ++k) text += plain && k % 7 != 3 ? pieces[piece(gen) % 4] + "w" : pieces[piece(gen)];
    const std::string want = plainFlatten(text);
    int width = -1;
    ASSERT_EQ(flatten(std::string_view(text), width), want) << utf8::Quote(text);
    ASSERT_EQ(width, utf8::Width(want)) << utf8::Quote(text);
    // A copy to give away, since `text` is still needed for the failure messages.
    std::string owned = text;
    // Reset, or the width left by the first call could pass for this one's.
    width = -1;
    ASSERT_EQ(flatten(std::move(owned), width), want) << utf8::Quote(text);
    ASSERT_EQ(width, utf8::Width(want)) << utf8::Quote(text);
  }
}

TEST(VisibleLines, LineBreaksStayTabsAlignAndEveryOtherControlShows) {
  // In the tab case the tabs stand at columns 0, 3 and 1 and become 8, 5 and 7 blanks; the last
  // follows a character of two bytes but one cell. The final input is split in two literals
  // because a hex escape would take the digits of "31m" as its own.
  const std::pair<std::string, std::string> cases[] = {
      {"select 1\nfrom t", "select 1\nfrom t"},
      {"select 1\r\nfrom t\r\n", "select 1\nfrom t\n"},
      {"a\rb", "a\\rb"},
      {"\tx\n ab\tc\n\xc3\xa9\ty", "        x\n ab     c\n\xc3\xa9       y"},
      {"esc\x1b[2J bell\x07 del\x7f", "esc\\x1b[2J bell\\a del\\u007f"},
      {"bad \xff\xfe bytes", "bad \\xff\\xfe bytes"},
      {"\xe6\x97\xa5\xe6\x9c\xac \xe2\x80\x8b\v\f", "\xe6\x97\xa5\xe6\x9c\xac \\u200b\\v\\f"},
      {"\xc2\x9b"
       "31m",
       "\\u009b31m"},  // a C1 control sequence introducer
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(visibleLines(in), want) << utf8::Quote(in);
}

// visibleLines as plainly as it can be written: character by character.
std::string plainVisibleLines(std::string_view s) {
  std::string out;
  int column = 0;
  for (size_t pos = 0; pos < s.size();) {
    const utf8::Decoded d = utf8::DecodeAt(s, pos);
    // Only a carriage return directly before a line feed belongs to the break; a lone one falls
    // through to the escapes.
    if (d.rune == '\n' || (d.rune == '\r' && pos + 1 < s.size() && s[pos + 1] == '\n')) {
      out += '\n';
      column = 0;
      pos += d.rune == '\n' ? 1 : 2;
      continue;
    }
    if (d.rune == '\t') {
      // From 1 to 8 blanks: at column 13 it is 3, and at column 16, already a multiple of eight, a
      // full 8.
      out.append(static_cast<size_t>(8 - column % 8), ' ');
      column += 8 - column % 8;
    } else if (d.valid && utf8::Printable(d.rune)) {
      out.append(s.substr(pos, d.size));
      column += utf8::Width(d.rune);
    } else {
      // An escape takes more cells than the character it stands for, so the column moves by what
      // was appended: "\\x1b" at the start of a line adds 4, and a tab after it gives 4 blanks.
      const size_t before = out.size();
      utf8::AppendEscaped(out, s.substr(pos, d.size), '\\');
      column += static_cast<int>(out.size() - before);
    }
    pos += d.size;
  }
  return out;
}

// Random texts as in Flatten's test, with tabs and line breaks among them:
// visibleLines gives what the plain version gives.
TEST(VisibleLines, GivesWhatThePlainVersionGivesOnRandomTexts) {
  std::mt19937 gen(20270104);
  // The first five entries are the ones the mostly plain texts draw from; the tab is among them,
  // so it lands after words of differing lengths. A "\r" drawn just before a "\n" makes one line
  // break out of two pieces.
  const std::vector<std::string> pieces = {"select",
                                           "from",
                                           " ",
                                           "  ",
                                           "\t",
                                           "\n",
                                           "\r\n",
                                           "\r",
                                           "x",
                                           "'a b'",
                                           "\x01",
                                           "\x1b[2J",
                                           "\x7f",
                                           "\xc3\xa9",
                                           "\xe6\x97\xa5",
                                           "\xff",
                                           "\xc3",
                                           "\xe2\x80\x8b",
                                           "\xc2\x9b",
                                           "abcdefghijklmnop"};
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 80);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const int n = length(gen);
    for (int k = 0; k < n; ++k) text += i % 2 == 0 && k % 7 != 3 ? pieces[piece(gen) % 5] + "w" : pieces[piece(gen)];
    ASSERT_EQ(visibleLines(text), plainVisibleLines(text)) << utf8::Quote(text);
  }
}

TEST(ContainsFolded, MatchesAsFoldedTextsDo) {
  // Each against folded(text).find(needle), whatever path it takes.
  const std::pair<std::string, std::string> cases[] = {
      {"SELECT * FROM Orders", "orders"},
      {"SELECT * FROM Orders", "ordersx"},
      {"abc", "abcd"},
      {"ABC", ""},
      {"\xc3\x89TAT", "\xc3\xa9t"},
      {"\xe2\x84\xaa"
       "elvin",
       "kel"},
      {"kelvin", "\xe2\x84\xaa"},
      {"aaab", "aab"},
      {"x", "X"},
  };
  for (const auto& [text, needle] : cases) {
    // containsFolded expects a needle already folded: a raw "X" would not be found in "x".
    const std::string foldedNeedle = folded(needle);
    // Both sides are computed, so this checks that the two ways agree, not which answer is right.
    EXPECT_EQ(containsFolded(text, foldedNeedle), folded(text).find(foldedNeedle) != std::string::npos)
        << text << " / " << needle;
  }
}

TEST(Folded, IgnoresCaseBeyondAscii) {
  // The underscore has no case and stays as it is.
  EXPECT_EQ(folded("App_Writer"), "app_writer");
  EXPECT_EQ(folded("\xc3\x89TAT"), "\xc3\xa9tat");  // ÉTAT
}

}  // namespace
}  // namespace gui
