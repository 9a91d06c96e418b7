// The table: column layout, border, and the movement keys.
#include "lib/tui/table.h"

#include <gtest/gtest.h>

namespace tui {
namespace {

// Checks the table by drawing it on a canvas held in memory and comparing whole lines of text,
// blanks included, so that widths, gaps, alignment and cuts are all tested at once. A test gives
// rows and a rectangle, draws, and for the keys sends them and then reads the selection and the
// offset. Where keys page or scroll, a draw comes first, because drawing sets the page they use.
// The rows made here are a header and `n` rows whose numbers are ten times their index, so index 0
// is the header and row i reads "r" and i.
std::vector<std::vector<TableCell>> numbered(int n) {
  std::vector<std::vector<TableCell>> rows{{{"NAME"}, {"N", Align::kRight}}};
  for (int i = 1; i <= n; ++i) {
    std::string name = "r";
    name += std::to_string(i);  // appended: gcc 12 warns (-Wrestrict) on "r" + a number's text
    rows.push_back({{name}, {std::to_string(i * 10), Align::kRight}});
  }
  return rows;
}

TEST(Table, LaysOutColumnsAsWideAsTheirWidestCellInsideTheBorder) {
  Table t;
  t.SetBorder(true);
  // The first column is 12 cells wide by its longest name, although that name takes 13 bytes in
  // UTF-8. With a gap of one and 8 cells for the second title that makes 21 of the 22 cells inside
  // the border, hence the blank at the right.
  t.SetRows({{{"USER"}, {"SESSIONS", Align::kRight}},
             {{"anna"}, {"3", Align::kRight}},
             {{"bö_long_name"}, {"12", Align::kRight}}});
  t.SetRect({0, 0, 24, 5});
  MemoryCanvas c(24, 5);
  t.Draw(c);
  EXPECT_EQ(c.Row(0), "┌──────────────────────┐");
  EXPECT_EQ(c.Row(1), "│USER         SESSIONS │");
  EXPECT_EQ(c.Row(2), "│anna                3 │");
  EXPECT_EQ(c.Row(3), "│bö_long_name       12 │");
  EXPECT_EQ(c.Row(4), "└──────────────────────┘");
  t.Focus();
  t.Draw(c);
  EXPECT_EQ(c.Row(0), "╔══════════════════════╗");
  EXPECT_EQ(c.Row(2), "║anna                3 ║");
  EXPECT_EQ(c.Row(4), "╚══════════════════════╝");
}

TEST(Table, CutsCellsAtTheRightEdge) {
  Table t;
  t.SetRows({{{"abcdef"}, {"xyz"}}});
  t.SetRect({0, 0, 8, 1});
  MemoryCanvas c(9, 1);
  // The canvas is one cell wider than the table, so the dot left in column 8 proves that nothing
  // is drawn past the rectangle. The 8 cells hold 6 for the first text, a gap and one letter of
  // the second.
  c.Fill({0, 0, 9, 1}, Style{}, U'.');
  t.Draw(c);
  EXPECT_EQ(c.Row(0), "abcdef x.");
}

TEST(Table, NarrowColumnsKeepThreeLettersOfTheirTitleThenTheLowestRankedGo) {
  struct Case {
    int width;
    std::string header, row;
    std::vector<int> hidden;
  };
  // The natural widths are 11, 11, 19 and 5, which with three gaps make 49. At four cells each the
  // columns need 4 * 4 + 3 = 19, so 18 is the first width that hides one; three columns need 14,
  // so 13 hides the next.
  const std::vector<Case> cases = {
      {49,
       "NAME        APPLICATION STATE               COUNT",
       "ann         psql        idle in transaction    12",
       {}},
      // Number titles give way down to the widest number, never below
      // three letters and an ellipsis, even at the edge.
      {30, "NAME    APPLICA\u2026 STATE    COU\u2026", "ann     psql     idle in\u2026   12", {}},
      {19, "NAME APP\u2026 STA\u2026 COU\u2026", "ann  psql idl\u2026   12", {}},
      // Then the lowest ranked column goes, and the others widen again.
      {18, "NAME STATE    COU\u2026", "ann  idle in\u2026   12", {1}},
      {14, "NAME STA\u2026 COU\u2026", "ann  idl\u2026   12", {1}},
      {13, "NAME     COU\u2026", "ann        12", {1, 2}},
      {10, "NAME  COU\u2026", "ann     12", {1, 2}},
      // Columns never hidden run to the edge.
      {6, "NAME \u2026", "ann   ", {1, 2}},
  };
  // Only the first two lines are returned, but the third row still counts: its name sets the first
  // column's natural width.
  auto draw = [](Table& t, int width) {
    t.SetFixed(1);
    t.SetRows({{{"NAME"}, {"APPLICATION"}, {"STATE"}, {"COUNT", Align::kRight}},
               {{"ann"}, {"psql"}, {"idle in transaction"}, {"12", Align::kRight}},
               {{"a_long_name"}, {"pgbench"}, {"active"}, {"3", Align::kRight}}});
    t.SetFlexible({true, true, true, false});
    t.SetRect({0, 0, width, 3});
    MemoryCanvas canvas(width, 3);
    t.Draw(canvas);
    return std::vector<std::string>{canvas.Row(0), canvas.Row(1)};
  };
  for (const auto& c : cases) {
    Table t;
    // The fourth column has no entry, so it counts as rank 0 and is never hidden, like the first.
    t.SetHideRanks({0, 1, 2});
    EXPECT_EQ(draw(t, c.width), (std::vector<std::string>{c.header, c.row})) << c.width;
    EXPECT_EQ(t.HiddenColumns(), c.hidden) << c.width;
  }
  // Of equal ranks the rightmost goes first; unranked, none goes.
  Table equal;
  equal.SetHideRanks({0, 1, 1});
  EXPECT_EQ(draw(equal, 18)[0], "NAME APPLICA\u2026 COU\u2026");
  EXPECT_EQ(equal.HiddenColumns(), std::vector<int>{2});
  Table all;
  all.SetHideRanks({1, 1, 1, 1});
  EXPECT_EQ(draw(all, 3)[0], "NA\u2026");  // one column stays
  EXPECT_EQ(all.HiddenColumns(), (std::vector<int>{1, 2, 3}));
  Table unranked;
  // With nothing to hide, the columns stay at four cells and the last one is cut by the edge to
  // the three that are left.
  EXPECT_EQ(draw(unranked, 18)[0], "NAME APP\u2026 STA\u2026 CO\u2026");
  EXPECT_TRUE(unranked.HiddenColumns().empty());
}

TEST(Table, AnOrderShowsSomeRowsInItsSequenceAndTheColumnsFitThem) {
  Table t;
  t.SetFixed(1);
  t.SetRows({{{"NAME"}, {"N", Align::kRight}},
             {{"ann"}, {"1", Align::kRight}},
             {{"a_very_long_name"}, {"22", Align::kRight}},
             {{"bob"}, {"333", Align::kRight}}});
  // Index 2 is left out, and with it the 16-cell name; the lines shown are the given rows 0, 3 and
  // 1.
  t.SetOrder({3, 1});
  EXPECT_EQ(t.RowCount(), 3);
  EXPECT_EQ(t.GivenIndex(1), 3);
  EXPECT_EQ(t.Row(2)[0].text, "ann");
  t.SetRect({0, 0, 9, 3});
  MemoryCanvas c(9, 3);
  t.Draw(c);
  // The long name isn't shown, so its column isn't that wide.
  EXPECT_EQ(c.Row(0), "NAME   N ");
  EXPECT_EQ(c.Row(1), "bob  333 ");
  EXPECT_EQ(c.Row(2), "ann    1 ");
  // A new header keeps the order; new rows show all of them again.
  t.SetRow(0, {{"WHO"}, {"COUNT", Align::kRight}});
  t.Draw(c);
  EXPECT_EQ(c.Row(0), "WHO COUNT");
  EXPECT_EQ(c.Row(1), "bob   333");
  t.SetRows(numbered(2));
  EXPECT_EQ(t.RowCount(), 3);
  // The row count is 3 before and after SetRows, so it is this text that shows the old order is
  // gone.
  EXPECT_EQ(t.Row(1)[0].text, "r1");
}

TEST(Table, KeysMoveTheSelectionAndTheViewFollows) {
  // One fixed header and 10 rows in a 5-line area: 4 scrolled rows in view.
  struct Case {
    std::vector<Key> keys;
    int selected;
    int offset;
  };
  const Key up = Key::Named(KeyCode::kUp), down = Key::Named(KeyCode::kDown), pgup = Key::Named(KeyCode::kPageUp),
            pgdn = Key::Named(KeyCode::kPageDown), home = Key::Named(KeyCode::kHome), end = Key::Named(KeyCode::kEnd);
  // The page is 4 rows and the largest offset 10 - 4 = 6. Page Down from row 1 selects row 5, and
  // the view scrolls by just one to show rows 2 to 5. After End, rows 7 to 10 are in view, so
  // going up to row 6 lowers the offset to 5.
  const std::vector<Case> cases = {
      {{}, 1, 0},
      {{up}, 1, 0},
      {{down, down, down}, 4, 0},
      {{down, down, down, down}, 5, 1},
      {{pgdn}, 5, 1},
      {{pgdn, pgdn, pgdn}, 10, 6},
      {{end}, 10, 6},
      {{end, down}, 10, 6},
      {{end, up, up, up, up}, 6, 5},
      {{end, pgup}, 6, 5},
      {{end, home}, 1, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Table t;
    t.SetRows(numbered(10));
    t.SetFixed(1);
    t.SetSelectable(true);
    t.SetRect({0, 0, 10, 5});
    MemoryCanvas c(10, 5);
    // Drawn before any key, since the height drawn sets the page.
    t.Draw(c);
    for (const Key& k : cases[i].keys) EXPECT_TRUE(t.HandleKey(k));
    EXPECT_EQ(t.Selected(), cases[i].selected) << "case " << i;
    EXPECT_EQ(t.Offset(), cases[i].offset) << "case " << i;
    t.Draw(c);
    EXPECT_EQ(c.Row(0), "NAME   N  ");                // the header stays
    int shown = cases[i].selected - cases[i].offset;  // its line on screen
    EXPECT_TRUE(c.At(0, shown).style.reverse) << "case " << i;
    std::string name = "r";
    name += std::to_string(cases[i].selected);
    // The blank after the name keeps "r1" from matching "r10"; searching backwards from position 0
    // finds the name only at the line's start.
    EXPECT_EQ(c.Row(shown).rfind(name + " ", 0), 0u) << "case " << i << ": " << c.Row(shown);
  }
}

TEST(Table, KeysScrollWhenRowsAreNotSelectable) {
  Table t;
  t.SetRows(numbered(10));
  t.SetFixed(1);
  t.SetRect({0, 0, 10, 5});
  MemoryCanvas c(10, 5);
  t.Draw(c);
  EXPECT_EQ(t.Selected(), -1);
  t.HandleKey(Key::Named(KeyCode::kDown));
  EXPECT_EQ(t.Offset(), 1);
  t.HandleKey(Key::Named(KeyCode::kEnd));
  EXPECT_EQ(t.Offset(), 6);
  t.Draw(c);
  EXPECT_EQ(c.Row(1), "r7    70  ");
  EXPECT_EQ(c.Row(4), "r10  100  ");
  t.HandleKey(Key::Named(KeyCode::kPageUp));
  // One page of 4 rows back from the largest offset, 6.
  EXPECT_EQ(t.Offset(), 2);
}

TEST(Table, LeavesOtherKeysAloneAndKeepsTheSelectionInRange) {
  Table t;
  t.SetRows(numbered(10));
  t.SetFixed(1);
  t.SetSelectable(true);
  // The last key is Down made with a further argument of true, which must not count as plain Down.
  for (const Key& k : {Key::Rune('q'), Key::Named(KeyCode::kEscape), Key::Ctrl('c'), Key::Named(KeyCode::kEnter),
                       Key::Named(KeyCode::kDown, true)}) {
    EXPECT_FALSE(t.HandleKey(k));
  }
  t.Select(9);
  t.SetRows(numbered(3));
  EXPECT_EQ(t.Selected(), 3);
  // Only the header is left, and it is fixed, so no row can be selected.
  t.SetRows(numbered(0));
  EXPECT_EQ(t.Selected(), -1);
}

}  // namespace
}  // namespace tui
