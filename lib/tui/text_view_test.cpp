// The text view: region mark-up, highlighting, cutting at the edge and wrapping.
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
      {"  [\"0\"]1 ActiveSessions[\"\"] ", true, {{{"  ", ""}, {"1 ActiveSessions", "0"}, {" ", ""}}}},
      {"  [\"0\"]1 ActiveSessions[\"\"] ", false, {{{"  [\"0\"]1 ActiveSessions[\"\"] ", ""}}}},
      {"[\"a\"[]x", true, {{{"[\"a\"]x", ""}}}},  // escaped tag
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

TEST(TextView, WrapsLinesAtBlanksToTheWidth) {
  struct Case {
    std::string text;
    int width;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"host db1  read at 10:00:02", 30, {"host db1  read at 10:00:02"}},
      {"host db1  read at 10:00:02", 12, {"host db1", "read at", "10:00:02"}},
      {"host db1  read at 10:00:02", 9, {"host db1", "read at", "10:00:02"}},
      {"unbreakable-word here", 8, {"unbreaka", "ble-word", "here"}},  // a word wider than the line
      {"\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97 ab",
       5,
       {"\xe4\xb8\xad\xe6\x96\x87", "\xe5\xad\x97 ab"}},  // wide characters
      {"\xe4\xb8\xad"
       "a",
       1,
       {"", "a"}},                                           // wider than the view: a row of its own, not drawn
      {"e\xcc\x81t\xc3\xa9 x", 3, {"et\xc3\xa9", "x"}},      // a combining mark takes no cell (nor is drawn)
      {"ab cd ef", 5, {"ab", "cd ef"}},                      // the break is at a blank inside what fits
      {"one\n\ntwo three", 5, {"one", "", "two", "three"}},  // each line on its own
      {"", 4, {""}},
      {"trailing   ", 8, {"trailing"}},
  };
  for (const auto& c : cases) {
    TextView v;
    v.SetWrap(true);
    v.SetText(c.text);
    EXPECT_EQ(v.Rows(c.width), static_cast<int>(c.rows.size())) << c.text << " in " << c.width;
    v.SetRect({0, 0, c.width, static_cast<int>(c.rows.size())});
    MemoryCanvas canvas(c.width, static_cast<int>(c.rows.size()));
    v.Draw(canvas);
    for (size_t y = 0; y < c.rows.size(); ++y) {
      std::string row = canvas.Row(static_cast<int>(y));
      EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), c.rows[y])
          << c.text << " in " << c.width << ", row " << y;
    }
  }
  // Without wrapping a line takes one row, cut at the edge.
  TextView cut;
  cut.SetText("host db1  read at 10:00:02");
  EXPECT_EQ(cut.Rows(12), 1);
}

TEST(TextView, WrappingKeepsRegionsAndShowsTheFirstRowsThatFit) {
  TextView v;
  v.SetRegions(true);
  v.SetWrap(true);
  v.SetText("ab [\"0\"]cd ef[\"\"] gh");
  v.Highlight({"0"});
  EXPECT_EQ(v.Rows(6), 2);
  v.SetRect({0, 0, 6, 2});
  MemoryCanvas c(6, 2);
  v.Draw(c);
  EXPECT_EQ(c.Row(0), "ab cd ");
  EXPECT_EQ(c.Row(1), "ef gh ");
  for (int x : {0, 2}) EXPECT_FALSE(c.At(x, 0).style.reverse) << x;
  for (int x : {3, 4}) EXPECT_TRUE(c.At(x, 0).style.reverse) << x;
  for (int x : {0, 1}) EXPECT_TRUE(c.At(x, 1).style.reverse) << x;
  // A view shorter than the text shows its first rows.
  v.SetRect({0, 0, 6, 1});
  MemoryCanvas one(6, 2);
  one.Fill({0, 0, 6, 2}, Style{}, U'x');
  v.Draw(one);
  EXPECT_EQ(one.Row(0), "ab cd ");
  EXPECT_EQ(one.Row(1), "xxxxxx");
  EXPECT_FALSE(c.At(3, 1).style.reverse);
}

TEST(TextView, AnOffsetScrollsTheRowsAsWrapped) {
  struct Case {
    int offset;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {0, {"one  ", "two  "}},  {1, {"two  ", "three"}},  // the second line's wrapped rows
      {3, {"four ", "     "}},  {9, {"     ", "     "}},  // past the end: nothing
      {-2, {"one  ", "two  "}},
  };
  for (const auto& c : cases) {
    TextView v;
    v.SetWrap(true);
    v.SetText("one\ntwo three\nfour");
    v.SetOffset(c.offset);
    v.SetRect({0, 0, 5, 2});
    MemoryCanvas canvas(5, 2);
    v.Draw(canvas);
    EXPECT_EQ(canvas.Row(0), c.rows[0]) << c.offset;
    EXPECT_EQ(canvas.Row(1), c.rows[1]) << c.offset;
    EXPECT_EQ(v.Rows(5), 4);
  }
}

}  // namespace
}  // namespace tui
