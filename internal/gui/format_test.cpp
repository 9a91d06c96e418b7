// The monitor's cell texts.
#include "internal/gui/format.h"

#include <gtest/gtest.h>

#include "lib/utf8/utf8.h"

namespace gui {
namespace {

TEST(Duration, MinutesHoursThenDaysAndHours) {
  // The cases sit on both sides of each change of form: 86399 is one second short of a day and
  // still reads 23:59:59, while 86400 reads 1d 0h. In the 3d 5h case the 59 odd seconds are
  // dropped, not rounded.
  const std::pair<int64_t, std::string> cases[] = {
      {0, "0:00"},       {9, "0:09"},          {61, "1:01"},      {3599, "59:59"},
      {3600, "1:00:00"}, {86399, "23:59:59"}, {86400, "1d 0h"}, {3 * 86400 + 5 * 3600 + 59, "3d 5h"},
      {-5, "0:00"},
  };
  for (const auto& [seconds, want] : cases) EXPECT_EQ(duration(seconds), want) << seconds;
}

TEST(Flatten, WhiteSpaceRunsBecomeOneBlankAndControlsShowAsEscapes) {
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
    // No text has width -1, so a width left unset fails even for the blank query, whose width is
    // 0.
    int width = -1;
    // A const lvalue can't bind to the rvalue overload, so this runs the string_view one.
    EXPECT_EQ(flatten(in, width), want) << in;
    EXPECT_EQ(width, utf8::Width(want)) << in;
  }
}

// The Kelvin sign's literal is split before "elvin" because the e would otherwise be read as
// another hex digit.
TEST(ContainsFolded, MatchesAsFoldedTextsDo) {
  // Each against folded(text).find(needle), whatever path it takes.
  const std::pair<std::string, std::string> cases[] = {
      {"SELECT * FROM Orders", "orders"}, {"SELECT * FROM Orders", "ordersx"}, {"abc", "abcd"},
      {"ABC", ""},                        {"\xc3\x89TAT", "\xc3\xa9t"},      {"\xe2\x84\xaa" "elvin", "kel"},
      {"kelvin", "\xe2\x84\xaa"},          {"aaab", "aab"},                   {"x", "X"},
  };
  for (const auto& [text, needle] : cases) {
    // containsFolded expects a folded needle: "X" has to become "x" first.
    const std::string foldedNeedle = folded(needle);
    EXPECT_EQ(containsFolded(text, foldedNeedle), folded(text).find(foldedNeedle) != std::string::npos)
        << text << " / " << needle;
  }
}

TEST(Folded, IgnoresCaseBeyondAscii) {
  EXPECT_EQ(folded("App_Writer"), "app_writer");
  EXPECT_EQ(folded("\xc3\x89TAT"), "\xc3\xa9tat");  // ÉTAT
}

}  // namespace
}  // namespace gui
