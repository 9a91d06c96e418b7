// Clipped drawing on a canvas.
#include "lib/tui/canvas.h"

#include <gtest/gtest.h>

#include <functional>

#include "lib/utf8/utf8.h"

namespace tui {
namespace {

// Draws on small in-memory canvases and compares the rows as text, looking at single cells where
// continuation flags matter. Together the tests cover clipping, the cell limit, wide characters
// cut in half, frames and the cursor. Each test, and each case in the table, starts from a fresh
// canvas.
TEST(Canvas, DropsDrawingOutsideTheClip) {
  MemoryCanvas canvas(8, 2);
  {
    Canvas::ClipScope clip(canvas, Rect{2, 0, 3, 1});
    canvas.Print(0, 0, "abcdefgh", Style{});
    canvas.Print(0, 1, "abcdefgh", Style{});
  }
  EXPECT_EQ(canvas.Row(0), "  cde   ");
  EXPECT_EQ(canvas.Row(1), "        ");
  canvas.Print(6, 1, "xyz", Style{});  // the clip is back to the whole canvas
  // Columns 6 and 7 take "xy"; "z" would land on column 8, past the edge.
  EXPECT_EQ(canvas.Row(1), "      xy");
}

TEST(Canvas, WideCharacterCutByTheClipBecomesABlank) {
  MemoryCanvas canvas(4, 1);
  Canvas::ClipScope clip(canvas, Rect{0, 0, 3, 1});
  canvas.Print(0, 0, "日本", Style{});
  EXPECT_EQ(canvas.Row(0), "日  ");
  EXPECT_TRUE(canvas.At(1, 0).continuation);
  EXPECT_EQ(canvas.At(2, 0).rune, U' ');
  EXPECT_FALSE(canvas.At(2, 0).continuation);
}

TEST(Canvas, PrintStopsBeforeAWideCharacterThatWouldNotFit) {
  MemoryCanvas canvas(5, 1);
  // "a" and 日 use 3 cells; 本 would make 5, over the limit of 4, although the canvas itself has
  // room for it.
  EXPECT_EQ(canvas.Print(0, 0, "a日本", Style{}, 4), 3);
  EXPECT_EQ(canvas.Row(0), "a日  ");
}

TEST(Canvas, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
  MemoryCanvas canvas(4, 1);
  canvas.Print(0, 0, "日本", Style{});
  // Column 1 is the right half of 日, so column 0 is blanked; 本 on columns 2-3 is untouched.
  canvas.Set(1, 0, U'x', Style{});
  EXPECT_EQ(canvas.Row(0), " x本");
  canvas.Set(2, 0, U'y', Style{});
  EXPECT_EQ(canvas.Row(0), " xy ");
}

TEST(Canvas, RunsOfTextAndFillsOverHalvesOfWideCharacters) {
  // Each case draws over "日本語x" (cells 0-6), then shows the row.
  struct Case {
    const char* what;
    std::function<void(Canvas&)> draw;
    const char* row;
  };
  // In the first case "ab" lands on cells 1-2: cell 0 loses its right half and cell 3 its left
  // half, so both turn blank, while 語 on cells 4-5 stays.
  const Case cases[] = {
      {"text from a right half", [](Canvas& c) { c.Print(1, 0, "ab", Style{}); }, " ab 語x "},
      {"text to a left half", [](Canvas& c) { c.Print(0, 0, "abc", Style{}); }, "abc 語x "},
      {"text over both ends", [](Canvas& c) { c.Print(1, 0, "abcd", Style{}); }, " abcd x "},
      {"fill from a right half",
       [](Canvas& c) {
         c.Fill(Rect{1, 0, 2, 1}, Style{}, U'-');
       },
       " -- 語x "},
      {"fill to a left half",
       [](Canvas& c) {
         // Cells 4-6 hold 語 and x whole, so no cell outside the fill changes.
         c.Fill(Rect{4, 0, 3, 1}, Style{}, U'-');
       },
       "日本--- "},
      {"text cut by the clip on both sides",
       [](Canvas& c) {
         // Only "cde" is stored, on cells 2-4. It replaces 本 and the left half of 語, so cell 5 is
         // blanked even though it lies outside the clip.
         Canvas::ClipScope clip(c, Rect{2, 0, 3, 1});
         c.Print(0, 0, "abcdefg", Style{});
       },
       "日cde x "},
      {"text up to the cell limit, marks after it skipped",
       [](Canvas& c) { EXPECT_EQ(c.Print(0, 0, "ab\u0301\u0007c本", Style{}, 3), 3); }, "abc 語x "},
  };
  for (const Case& k : cases) {
    MemoryCanvas canvas(8, 1);
    canvas.Print(0, 0, "日本語x", Style{});
    k.draw(canvas);
    EXPECT_EQ(canvas.Row(0), k.row) << k.what;
    // Starts at 1 because the check looks at the left neighbour. A right half must follow a
    // character that isn't one cell wide; a blank there would mean its left half was lost.
    for (int x = 1; x < 8; ++x) {
      if (canvas.At(x, 0).continuation) {
        EXPECT_NE(utf8::Width(canvas.At(x - 1, 0).rune), 1)
            << k.what << ": a right half at " << x << " without its left half";
      }
    }
  }
}

TEST(Canvas, BoxDrawsSingleOrDoubleFrames) {
  MemoryCanvas canvas(4, 3);
  canvas.Box(Rect{0, 0, 4, 3}, BorderLine::kDouble, Style{});
  EXPECT_EQ(canvas.Row(0), "╔══╗");
  EXPECT_EQ(canvas.Row(1), "║  ║");
  EXPECT_EQ(canvas.Row(2), "╚══╝");
  // Drawn over the double frame without clearing, so the new edges must replace the old ones cell
  // for cell.
  canvas.Box(Rect{0, 0, 4, 3}, BorderLine::kSingle, Style{});
  EXPECT_EQ(canvas.Row(0), "┌──┐");
  EXPECT_EQ(canvas.Row(2), "└──┘");
}

TEST(Canvas, CursorOutsideTheClipStaysHidden) {
  MemoryCanvas canvas(4, 1);
  canvas.ShowCursor(3, 0);
  EXPECT_EQ(canvas.Cursor(), std::make_pair(3, 0));
  Canvas::ClipScope clip(canvas, Rect{0, 0, 2, 1});
  // The cursor set above is still held at this point; the clipped call has to clear it, not just
  // leave it alone.
  canvas.ShowCursor(3, 0);
  EXPECT_FALSE(canvas.Cursor().has_value());
}

}  // namespace
}  // namespace tui
