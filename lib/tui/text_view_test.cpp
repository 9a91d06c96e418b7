// The text view: region mark-up, highlighting and cutting at the edge.
#include "lib/tui/text_view.h"

#include <gtest/gtest.h>

namespace tui {
namespace {

using Spans = std::vector<std::vector<TextView::Span>>;

TEST(TextView, RegionMarkupIsTakenOutOnlyWhenSwitchedOn) {
  struct Case {
    std::string text;
    bool regions;
    Spans want;
  };
  const std::vector<Case> cases = {
      {"  [\"0\"]1 ActiveSessions[\"\"] ", true,
       {{{"  ", ""}, {"1 ActiveSessions", "0"}, {" ", ""}}}},
      {"  [\"0\"]1 ActiveSessions[\"\"] ", false, {{{"  [\"0\"]1 ActiveSessions[\"\"] ", ""}}}},
      {"[\"a\"[]x", true, {{{"[\"a\"]x", ""}}}},               // escaped tag
      {"[\"a b-c\"]x[\"\"]", true, {{{"x", "a b-c"}}}},
      {"[x] [\"a]b [\"a!\"]c", true, {{{"[x] [\"a]b [\"a!\"]c", ""}}}},  // not tags
      {"[\"r\"]one\ntwo[\"\"]\nthree", true, {{{"one", "r"}}, {{"two", "r"}}, {{"three", ""}}}},
      {"", true, {{}}},
  };
  for (const auto& c : cases) {
    TextView v;
    v.SetRegions(c.regions);
    v.SetText(c.text);
    EXPECT_EQ(v.Lines(), c.want) << "text: " << c.text << " regions: " << c.regions;
  }
}

TEST(TextView, DrawsHighlightedRegionsReversedAndCutsAtTheEdge) {
  TextView v;
  v.SetRegions(true);
  v.Write("  [\"0\"]1 Tab[\"\"] [\"1\"]2 Other[\"\"]");
  v.Highlight({"0"});
  v.SetRect({1, 0, 12, 2});
  MemoryCanvas c(14, 2);
  c.Fill({0, 0, 14, 2}, Style{}, U'x');
  v.Draw(c);
  EXPECT_EQ(c.Row(0), "x  1 Tab 2 Otx");
  EXPECT_EQ(c.Row(1), "x            x");  // the rest of its rectangle is cleared
  EXPECT_FALSE(c.At(2, 0).style.reverse);
  for (int x = 3; x <= 7; ++x) EXPECT_TRUE(c.At(x, 0).style.reverse) << x;
  EXPECT_FALSE(c.At(8, 0).style.reverse);
  EXPECT_FALSE(c.At(9, 0).style.reverse);
}

}  // namespace
}  // namespace tui
