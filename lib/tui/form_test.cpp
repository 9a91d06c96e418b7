// The form's focus order, keys, layout, hit-testing and look.
#include "lib/tui/form.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tui {
namespace {

// Four fields of 63 cells and two buttons, as a profile form has them.
struct Fixture {
  Form form;
  int saves = 0;
  int quits = 0;

  Fixture() {
    form.AddInputField("hostname", 63);
    form.AddInputField("databaseName", 63);
    form.AddInputField("username", 63);
    form.AddPasswordField("password", 63);
    form.AddButton("Save", [this] { ++saves; });
    form.AddButton("Quit", [this] { ++quits; });
    form.SetBorder(true);
    form.SetTitle("define database");
    form.SetTitleAlign(TitleAlign::kLeft);
    form.SetTitleColor(11);
    form.SetBackgroundColor(8);
    form.SetRect(Rect{0, 0, 100, 30});
    form.Focus();
  }

  void press(const Key& key) { form.HandleKey(key); }
};

// `n` cells of row `y` from column 0, as text.
std::string cells(const MemoryCanvas& canvas, int y, int n) {
  std::string out;
  std::string row = canvas.Row(y);
  size_t pos = 0;
  for (int i = 0; i < n && pos < row.size(); ++i) {
    size_t len = 1;
    while (pos + len < row.size() && (static_cast<unsigned char>(row[pos + len]) & 0xC0) == 0x80) ++len;
    out += row.substr(pos, len);
    pos += len;
  }
  return out;
}

const Key kTab = Key::Named(KeyCode::kTab);
const Key kBacktab = Key::Named(KeyCode::kBacktab);
const Key kEnter = Key::Named(KeyCode::kEnter);
const Key kEscape = Key::Named(KeyCode::kEscape);

TEST(Form, FocusMovesThroughTheItemsInOrderAndWrapsAround) {
  Fixture f;
  EXPECT_EQ(f.form.FocusedItem(), 0);
  EXPECT_TRUE(f.form.Field(0).HasFocus());
  std::vector<int> seen;
  for (int i = 0; i < 6; ++i) {
    f.press(kTab);
    seen.push_back(f.form.FocusedItem());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 0}));
  f.press(kBacktab);
  EXPECT_EQ(f.form.FocusedItem(), 5);
  EXPECT_TRUE(f.form.ButtonAt(1).HasFocus());
  EXPECT_FALSE(f.form.Field(0).HasFocus());
  f.press(kBacktab);
  EXPECT_EQ(f.form.FocusedItem(), 4);
}

TEST(Form, EnterMovesOnFromAFieldAndPressesAButton) {
  Fixture f;
  for (int i = 0; i < 4; ++i) f.press(kEnter);
  EXPECT_EQ(f.form.FocusedItem(), 4);
  EXPECT_EQ(f.saves, 0);
  f.press(kEnter);
  EXPECT_EQ(f.saves, 1);
  EXPECT_EQ(f.form.FocusedItem(), 4);
  f.press(kTab);
  f.press(kEnter);
  EXPECT_EQ(f.quits, 1);
  EXPECT_EQ(f.saves, 1);
}

TEST(Form, EscapeGoesBackToTheFirstField) {
  for (int start : {0, 2, 4, 5}) {
    Fixture f;
    f.form.FocusItem(start);
    f.press(kEscape);
    EXPECT_EQ(f.form.FocusedItem(), 0) << "from item " << start;
  }
}

TEST(Form, TypedKeysGoToTheFocusedFieldOnly) {
  Fixture f;
  f.press(Key::Rune('a'));
  f.press(kTab);
  f.press(Key::Rune('b'));
  f.press(kTab);
  f.press(kTab);
  f.press(Key::Rune('c'));
  f.press(kTab);
  f.press(Key::Rune('d'));  // on the Save button: nothing
  EXPECT_EQ(f.form.Field(0).Text(), "a");
  EXPECT_EQ(f.form.Field(1).Text(), "b");
  EXPECT_EQ(f.form.Field(2).Text(), "");
  EXPECT_EQ(f.form.Field(3).Text(), "c");
  EXPECT_EQ(f.form.FindField("password"), &f.form.Field(3));
  EXPECT_EQ(f.form.FindField("port"), nullptr);
}

TEST(Form, LaysOutRowsInsideBorderAndPadding) {
  Fixture f;
  // Border and one empty cell: content starts at (2, 2). Labels take the
  // longest label ("databaseName", 12) plus one; rows are two apart.
  EXPECT_EQ(f.form.ItemRect(0), (Rect{2, 2, 13 + 63, 1}));
  EXPECT_EQ(f.form.ItemRect(1), (Rect{2, 4, 13 + 63, 1}));
  EXPECT_EQ(f.form.ItemRect(3), (Rect{2, 8, 13 + 63, 1}));
  // Buttons: label plus four, one cell apart, after one empty row.
  EXPECT_EQ(f.form.ItemRect(4), (Rect{2, 10, 8, 1}));
  EXPECT_EQ(f.form.ItemRect(5), (Rect{11, 10, 8, 1}));
  EXPECT_EQ(f.form.ButtonAt(0).Width(), 8);
  // A narrow form cuts the rows at its padding.
  f.form.SetRect(Rect{0, 0, 40, 30});
  EXPECT_EQ(f.form.ItemRect(0), (Rect{2, 2, 36, 1}));
}

TEST(Form, ClicksHitTheItemUnderThePointer) {
  struct HitCase {
    int x, y, item;
  };
  const std::vector<HitCase> cases = {
      {2, 2, 0},                                           // first cell of the first label
      {14, 4, 1},                                          // the cell between label and text
      {15, 6, 2},                                          // first text cell
      {77, 8, 3},                                          // last text cell
      {78, 8, -1},                                         // just past it
      {2, 3, -1},                                          // the empty row between fields
      {1, 2, -1},                                          // the padding
      {2, 10, 4},  {9, 10, 4},  {10, 10, -1},              // the gap between the buttons
      {11, 10, 5}, {18, 10, 5}, {19, 10, -1}, {0, 0, -1},  // the border
  };
  Fixture f;
  for (const HitCase& c : cases) {
    EXPECT_EQ(f.form.ItemAt(c.x, c.y), c.item) << "at " << c.x << "," << c.y;
  }
}

TEST(Form, ClickFocusesAFieldAndPlacesItsCursor) {
  Fixture f;
  f.form.FocusItem(2);
  f.form.HandleKey(Key::Rune('x'));
  f.form.HandleKey(Key::Rune('y'));
  f.form.HandleKey(Key::Rune('z'));
  f.form.FocusItem(0);
  EXPECT_TRUE(f.form.HandleMouse(Mouse{16, 6}));
  EXPECT_EQ(f.form.FocusedItem(), 2);
  EXPECT_EQ(f.form.Field(2).Cursor(), 1u);
  // On the label: focus only; the cursor stays.
  f.form.FocusItem(0);
  f.form.HandleMouse(Mouse{3, 6});
  EXPECT_EQ(f.form.FocusedItem(), 2);
  EXPECT_EQ(f.form.Field(2).Cursor(), 1u);
}

TEST(Form, ClickOnAButtonFocusesAndPressesIt) {
  Fixture f;
  EXPECT_TRUE(f.form.HandleMouse(Mouse{12, 10}));
  EXPECT_EQ(f.form.FocusedItem(), 5);
  EXPECT_EQ(f.quits, 1);
  // Releases, other buttons and misses do nothing.
  EXPECT_FALSE(f.form.HandleMouse(Mouse{3, 10, 1, MouseAction::kRelease}));
  EXPECT_FALSE(f.form.HandleMouse(Mouse{3, 10, 3, MouseAction::kPress}));
  EXPECT_FALSE(f.form.HandleMouse(Mouse{10, 10}));
  EXPECT_EQ(f.saves, 0);
  EXPECT_EQ(f.form.FocusedItem(), 5);
}

TEST(Form, DrawsBorderTitleLabelsFieldsAndButtons) {
  Fixture f;
  f.form.Field(0).SetText("db1");
  f.form.Field(3).SetText("secret");
  f.form.FocusItem(4);
  MemoryCanvas canvas(100, 30);
  f.form.Draw(canvas);

  EXPECT_EQ(cells(canvas, 0, 17), "╔define database═");
  EXPECT_EQ(canvas.At(1, 0).style, (Style{11, 8}));
  EXPECT_EQ(canvas.At(99, 0).rune, U'╗');
  EXPECT_EQ(canvas.At(0, 29).rune, U'╚');
  EXPECT_EQ(canvas.At(0, 0).style, (Style{15, 8}));
  EXPECT_EQ(canvas.At(50, 20).style, (Style{15, 8}));  // background everywhere

  EXPECT_EQ(cells(canvas, 2, 20), "║ hostname     db1  ");
  EXPECT_EQ(cells(canvas, 8, 25), "║ password     ******    ");
  EXPECT_EQ(canvas.At(2, 2).style, (Style{11, 8}));
  EXPECT_EQ(canvas.At(15, 2).style, (Style{15, 12}));
  EXPECT_EQ(canvas.At(77, 2).style, (Style{15, 12}));
  EXPECT_EQ(canvas.At(78, 2).style, (Style{15, 8}));

  EXPECT_EQ(cells(canvas, 10, 22), "║   Save     Quit     ");
  EXPECT_EQ(canvas.At(2, 10).style, (Style{12, 15}));  // focused
  EXPECT_EQ(canvas.At(11, 10).style, (Style{15, 12}));
  EXPECT_EQ(canvas.At(10, 10).style, (Style{15, 8}));
  EXPECT_FALSE(canvas.Cursor().has_value());  // a button has no cursor

  f.form.FocusItem(0);
  f.form.Draw(canvas);
  EXPECT_EQ(canvas.Cursor(), std::make_pair(18, 2));

  f.form.Blur();
  f.form.Draw(canvas);
  EXPECT_EQ(canvas.At(0, 0).rune, U'┌');
  EXPECT_EQ(canvas.At(0, 1).rune, U'│');
}

TEST(Form, WithoutColoursFieldsAreUnderlinedAndTheFocusedOneReversed) {
  Fixture f;
  f.form.Field(0).SetText("db1");
  MemoryCanvas canvas(100, 30);
  canvas.SetHasColors(false);
  const Style underlined{kDefaultColor, kDefaultColor, false, true, false};
  const Style reversed{kDefaultColor, kDefaultColor, false, false, true};
  // Each field's text area, first and last cell; rows 2, 4, 6, 8.
  auto expectFields = [&](int focused) {
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE("field " + std::to_string(i) + ", focus on " + std::to_string(focused));
      const Style& want = i == focused ? reversed : underlined;
      EXPECT_EQ(canvas.At(15, 2 + 2 * i).style, want);
      EXPECT_EQ(canvas.At(77, 2 + 2 * i).style, want);
      EXPECT_EQ(canvas.At(78, 2 + 2 * i).style, (Style{15, 8}));  // the form's background after it
      EXPECT_EQ(canvas.At(2, 2 + 2 * i).style, (Style{11, 8}));   // the label as with colours
    }
  };
  f.form.Draw(canvas);
  EXPECT_EQ(cells(canvas, 2, 20), "║ hostname     db1  ");
  expectFields(0);
  f.form.FocusItem(2);
  f.form.Draw(canvas);
  expectFields(2);
  f.form.FocusItem(4);  // a button: every field underlined
  f.form.Draw(canvas);
  expectFields(-1);
}

TEST(Form, NarrowFormScrollsWithinTheVisiblePartOfAField) {
  Fixture f;
  f.form.SetRect(Rect{0, 0, 30, 12});  // 13 label cells + 13 visible text cells
  for (char c : std::string("abcdefghijklmnopqrst")) f.form.HandleKey(Key::Rune(c));
  MemoryCanvas canvas(30, 12);
  f.form.Draw(canvas);
  EXPECT_EQ(canvas.Row(2), "║ hostname     ijklmnopqrst  ║");
  EXPECT_EQ(canvas.Cursor(), std::make_pair(27, 2));
}

}  // namespace
}  // namespace tui
