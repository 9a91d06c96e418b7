// The text input's editing keys, scrolling, mouse placement and drawing.
#include "lib/tui/field.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tui {
namespace {

// A field state written as its text with "|" at the cursor: "ab|c".
void load(InputField& field, const std::string& marked) {
  size_t bar = marked.find('|');
  field.SetText(marked.substr(0, bar) + marked.substr(bar + 1));
  // Move the cursor from the end to where the bar stood.
  std::string after = marked.substr(bar + 1);
  size_t chars = 0;
  for (unsigned char c : after) chars += (c & 0xC0) != 0x80;
  for (size_t i = 0; i < chars; ++i) field.HandleKey(Key::Named(KeyCode::kLeft));
}

std::string show(const InputField& field) {
  std::string text = field.Text();
  size_t pos = 0;
  for (size_t chars = 0; pos < text.size() && chars < field.Cursor(); ++pos) {
    if ((static_cast<unsigned char>(text[pos + 1]) & 0xC0) != 0x80) ++chars;
  }
  return text.substr(0, pos) + "|" + text.substr(pos);
}

struct EditCase {
  std::string before;
  Key key;
  std::string after;
};

TEST(InputField, EditingKeysChangeTextAndCursor) {
  const Key altLeft = Key::Named(KeyCode::kLeft, true);
  const Key altRight = Key::Named(KeyCode::kRight, true);
  const std::vector<EditCase> cases = {
      {"ab|c", Key::Rune('x'), "abx|c"},
      {"|", Key::Rune(U'é'), "é|"},
      {"a|", Key::Rune(U'日'), "a日|"},
      {"ab|", Key::Rune('q', true), "abq|"},  // Alt with a letter of no command types it
      {"ab|", Key::Rune(' '), "ab |"},
      {"ab|", Key::Ctrl('x'), "ab|"},  // other control keys change nothing
      {"ab|c", Key::Named(KeyCode::kLeft), "a|bc"},
      {"|abc", Key::Named(KeyCode::kLeft), "|abc"},
      {"ab|c", Key::Named(KeyCode::kRight), "abc|"},
      {"abc|", Key::Named(KeyCode::kRight), "abc|"},
      {"a日|b", Key::Named(KeyCode::kLeft), "a|日b"},
      {"one two|", altLeft, "one |two"},
      {"one two  |", altLeft, "one |two  "},
      {"one tw|o", Key::Rune('b', true), "one |two"},
      {"|one", altLeft, "|one"},
      {"|one two", altRight, "one |two"},
      {"o|ne  two", Key::Rune('f', true), "one  |two"},
      {"one|  two three", altRight, "one  two |three"},
      {"one tw|o", altRight, "one two|"},
      {"ab|c", Key::Named(KeyCode::kHome), "|abc"},
      {"ab|c", Key::Ctrl('a'), "|abc"},
      {"ab|c", Key::Rune('a', true), "|abc"},
      {"a|bc", Key::Named(KeyCode::kEnd), "abc|"},
      {"a|bc", Key::Ctrl('e'), "abc|"},
      {"a|bc", Key::Rune('e', true), "abc|"},
      {"ab|c", Key::Named(KeyCode::kBackspace), "a|c"},
      {"ab|c", Key::Ctrl('h'), "a|c"},
      {"|abc", Key::Named(KeyCode::kBackspace), "|abc"},
      {"a日|c", Key::Named(KeyCode::kBackspace), "a|c"},
      {"a|bc", Key::Named(KeyCode::kDelete), "a|c"},
      {"abc|", Key::Named(KeyCode::kDelete), "abc|"},
      {"ab|cd", Key::Ctrl('k'), "ab|"},
      {"ab|cd", Key::Ctrl('u'), "|"},
      {"one two|", Key::Ctrl('w'), "one |"},
      {"one two  |", Key::Ctrl('w'), "one |"},
      {"one tw|o", Key::Ctrl('w'), "one |o"},
      {"|one", Key::Ctrl('w'), "|one"},
      {"ab|c", Key::Named(KeyCode::kUp), "ab|c"},
      {"ab|c", Key::Named(KeyCode::kDown), "ab|c"},
  };
  for (const EditCase& c : cases) {
    InputField field("label", 63);
    load(field, c.before);
    ASSERT_EQ(show(field), c.before);
    field.HandleKey(c.key);
    EXPECT_EQ(show(field), c.after) << "before: " << c.before;
  }
}

TEST(InputField, LeavesNavigationKeysToTheForm) {
  InputField field("label", 10);
  for (Key key : {Key::Named(KeyCode::kTab), Key::Named(KeyCode::kBacktab), Key::Named(KeyCode::kEnter),
                  Key::Named(KeyCode::kEscape), Key::Ctrl('c')}) {
    EXPECT_FALSE(field.HandleKey(key)) << static_cast<int>(key.code);
  }
  EXPECT_TRUE(field.HandleKey(Key::Rune('a')));
  EXPECT_TRUE(field.HandleKey(Key::Named(KeyCode::kUp)));
}

// A field 5 cells wide after a 2-cell label, drawn at the screen's left edge.
std::unique_ptr<InputField> narrowField() {
  auto field = std::make_unique<InputField>("x", 5);
  field->SetRect(Rect{0, 0, 2 + 5, 1});
  return field;
}

TEST(InputField, LongTextScrollsToKeepTheCursorVisible) {
  InputField field("x", 5);
  field.SetRect(Rect{0, 0, 7, 1});
  for (char c : std::string("abcdefgh")) field.HandleKey(Key::Rune(c));
  // Eight characters and the cursor cell need nine cells: the first four scroll out.
  EXPECT_EQ(field.Offset(), 4u);
  field.HandleKey(Key::Named(KeyCode::kHome));
  EXPECT_EQ(field.Offset(), 0u);
  // Moving right only scrolls once the cursor would leave the area.
  for (int i = 0; i < 4; ++i) field.HandleKey(Key::Named(KeyCode::kRight));
  EXPECT_EQ(field.Offset(), 0u);
  field.HandleKey(Key::Named(KeyCode::kRight));
  EXPECT_EQ(field.Offset(), 1u);
  // Deleting the tail brings hidden text back in from the left.
  field.HandleKey(Key::Ctrl('k'));
  EXPECT_EQ(show(field), "abcde|");
  EXPECT_EQ(field.Offset(), 1u);
  field.HandleKey(Key::Named(KeyCode::kBackspace));
  EXPECT_EQ(field.Offset(), 0u);

  MemoryCanvas canvas(7, 1);
  field.Focus();
  field.SetText("abcdefgh");
  field.Draw(canvas);
  EXPECT_EQ(canvas.Row(0), "x efgh ");
  EXPECT_EQ(canvas.Cursor(), std::make_pair(6, 0));
}

TEST(InputField, JumpsInAVeryLongTextLookOnlyAtTheVisiblePart) {
  // A pasted text of 200,000 characters: moving to its start and end must not
  // walk the whole text for every cell scrolled (that took minutes).
  InputField field("x", 63);
  field.SetRect(Rect{0, 0, 65, 1});
  const size_t n = 200000;
  field.SetText(std::string(n, 'a'));
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) {
    field.HandleKey(Key::Named(KeyCode::kHome));
    ASSERT_EQ(field.Offset(), 0u);
    field.HandleKey(Key::Named(KeyCode::kEnd));
    ASSERT_EQ(field.Offset(), n - 62);  // 62 characters and the cursor cell
  }
  for (int i = 0; i < 100; ++i) field.HandleKey(Key::Named(KeyCode::kLeft));
  EXPECT_EQ(field.Offset(), n - 100);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(2));
}

TEST(InputField, WideCharactersTakeTwoCells) {
  InputField field("x", 5);
  field.SetRect(Rect{0, 0, 7, 1});
  field.Focus();
  field.SetText("日本語");
  // Six cells of text and the cursor cell: the first character scrolls out.
  EXPECT_EQ(field.Offset(), 1u);
  MemoryCanvas canvas(7, 1);
  field.Draw(canvas);
  EXPECT_EQ(canvas.Row(0), "x 本語 ");
  EXPECT_EQ(canvas.Cursor(), std::make_pair(6, 0));
  field.HandleKey(Key::Named(KeyCode::kHome));
  field.HandleKey(Key::Named(KeyCode::kRight));
  field.Draw(canvas);
  EXPECT_EQ(canvas.Row(0), "x 日本 ");  // the third would not fit whole
  EXPECT_EQ(canvas.Cursor(), std::make_pair(4, 0));
}

TEST(InputField, CursorOnAZeroWidthCharacterStaysInTheField) {
  InputField field("x", 3);
  field.SetRect(Rect{0, 0, 5, 1});
  field.Focus();
  field.SetText("abc\u0301");  // a combining mark takes no cell of its own
  field.HandleKey(Key::Named(KeyCode::kLeft));
  MemoryCanvas canvas(6, 1);
  field.Draw(canvas);
  ASSERT_TRUE(canvas.Cursor().has_value());
  EXPECT_LT(canvas.Cursor()->first, 5);
  EXPECT_EQ(field.Offset(), 1u);
}

TEST(InputField, MaskShowsOneStarPerCharacter) {
  InputField field("pw", 20);
  field.SetMask(U'*');
  field.SetRect(Rect{0, 0, 23, 1});
  field.SetText("pä日sword12");
  MemoryCanvas canvas(23, 1);
  field.Draw(canvas);
  EXPECT_EQ(canvas.Row(0), "pw **********          ");
  EXPECT_EQ(field.Text(), "pä日sword12");
}

TEST(InputField, DrawsLabelAndTextInTheirStyles) {
  InputField field("host", 6);
  field.SetLabelWidth(7);
  field.SetLabelStyle(Style{11, 8});
  field.SetFieldStyle(Style{15, 12});
  field.SetRect(Rect{1, 0, 13, 1});
  field.SetText("db");
  MemoryCanvas canvas(15, 1);
  field.Draw(canvas);
  EXPECT_EQ(canvas.Row(0), " host   db     ");
  EXPECT_EQ(canvas.At(1, 0).style, (Style{11, 8}));
  EXPECT_EQ(canvas.At(7, 0).style, (Style{11, 8}));
  EXPECT_EQ(canvas.At(8, 0).style, (Style{15, 12}));
  EXPECT_EQ(canvas.At(13, 0).style, (Style{15, 12}));
  EXPECT_EQ(canvas.At(14, 0).style, Style{});
  EXPECT_FALSE(canvas.Cursor().has_value());  // no cursor without the focus
}

TEST(InputField, ClickPutsTheCursorOnTheCharacterUnderIt) {
  struct ClickCase {
    std::string text;
    int column;  // screen column of the press; the text area starts at 2
    std::string after;
  };
  const std::vector<ClickCase> cases = {
      {"abc", 2, "|abc"},   {"abc", 3, "a|bc"},   {"abc", 5, "abc|"},  // beyond the text
      {"abc", 6, "abc|"},   {"日本", 3, "|日本"},                      // the right half of a wide character
      {"日本", 4, "日|本"},
  };
  for (const ClickCase& c : cases) {
    auto field = narrowField();
    load(*field, c.text + "|");
    field->HandleKey(Key::Named(KeyCode::kHome));
    EXPECT_TRUE(field->HandleMouse(Mouse{c.column, 0}));
    EXPECT_EQ(show(*field), c.after) << c.text << " clicked at " << c.column;
  }
  auto field = narrowField();
  load(*field, "abc|");
  EXPECT_FALSE(field->HandleMouse(Mouse{0, 0}));  // the label
  EXPECT_FALSE(field->HandleMouse(Mouse{7, 0}));  // past the text area
  EXPECT_EQ(show(*field), "abc|");
}

TEST(InputField, ClickInAScrolledFieldCountsFromTheFirstVisibleCharacter) {
  auto field = narrowField();
  field->SetText("abcdefgh");  // shows "efgh"
  ASSERT_EQ(field->Offset(), 4u);
  field->HandleMouse(Mouse{3, 0});
  EXPECT_EQ(show(*field), "abcde|fgh");
}

}  // namespace
}  // namespace tui
