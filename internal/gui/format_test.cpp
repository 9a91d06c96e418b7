// The monitor's cell texts.
#include "internal/gui/format.h"

#include <gtest/gtest.h>

namespace gui {
namespace {

TEST(Duration, MinutesHoursThenDaysAndHours) {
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
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(flatten(in), want) << in;
}

TEST(Folded, IgnoresCaseBeyondAscii) {
  EXPECT_EQ(folded("App_Writer"), "app_writer");
  EXPECT_EQ(folded("\xc3\x89TAT"), "\xc3\xa9tat");  // ÉTAT
}

}  // namespace
}  // namespace gui
