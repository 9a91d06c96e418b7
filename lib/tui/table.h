// A table: rows of cells in columns as wide as their widest cell, an optional
// border (double lines while the table has the keyboard focus, single lines
// otherwise), fixed rows that stay at the top, and row selection or scrolling
// with Up, Down, Page Up, Page Down, Home and End. Columns marked flexible
// give way when the rows are wider than the table, so the others stay whole;
// when even that is not enough, columns ranked for it are hidden.
// An order can show some of the rows given, in any sequence, so that
// filtering or sorting many rows moves indices, not texts.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lib/tui/widget.h"

namespace tui {

enum class Align { kLeft, kRight };

struct TableCell {
  TableCell() = default;
  TableCell(std::string text, Align align = Align::kLeft, Style style = {})  // NOLINT: implicit
      : text(std::move(text)), align(align), style(style) {}
  // A cell whose caller already knows the text's width in cells.
  TableCell(std::string text, int width, Align align, Style style)
      : text(std::move(text)), align(align), style(style), width(width) {}

  std::string text;  // UTF-8; characters that take no cell are not drawn
  Align align = Align::kLeft;
  Style style;
  // The text's width in cells (utf8::Width); -1 until the table, given the
  // row, measures it.
  int width = -1;

  // Cells are equal when they show the same: the width follows the text.
  friend bool operator==(const TableCell& a, const TableCell& b) {
    return a.text == b.text && a.align == b.align && a.style == b.style;
  }
};

class Table : public Widget {
 public:
  // An empty table: no border, no fixed rows, rows not selectable.
  Table() = default;

  void SetBorder(bool on) { border_ = on; }
  bool Border() const { return border_; }

  // Replaces every row (fixed rows included) and shows them all, in the
  // order given. The selection keeps its index, moved into range when the
  // table got shorter. Gives back the rows it had, for the caller to free
  // where it likes (many rows take a while).
  std::vector<std::vector<TableCell>> SetRows(std::vector<std::vector<TableCell>> rows);
  // Replaces the row given at `index` (a header, say), keeping the order.
  void SetRow(int index, std::vector<TableCell> row);
  // Replaces the text of the cell given at (`index`, `col`), keeping its
  // style and alignment; `width` is the text's width in cells (-1:
  // measured). Does nothing when there is no such cell.
  void SetCellText(int index, int col, std::string text, int width = -1);
  // Shows, below the fixed rows, the rows given at these indices (each past
  // the fixed ones), in this order; until the next SetRows.
  void SetOrder(std::vector<int> order);

  // The rows shown: the fixed ones, then those of the order.
  int RowCount() const;
  const std::vector<TableCell>& Row(int row) const { return rows_[static_cast<size_t>(GivenIndex(row))]; }
  // Where the row shown at `row` was given.
  int GivenIndex(int row) const;
  // The rows as given.
  int GivenCount() const { return static_cast<int>(rows_.size()); }
  const std::vector<TableCell>& GivenRow(int index) const { return rows_[static_cast<size_t>(index)]; }

  // The number of rows at the top that stay in view while the rest scroll.
  void SetFixed(int rows);

  // With selectable rows, the keys move a highlighted row (below the fixed
  // rows) and the view follows it; without, the keys scroll the view.
  void SetSelectable(bool on);
  // The selected row, or -1 when rows aren't selectable or none lies below
  // the fixed rows.
  int Selected() const;
  // Selects `row` (moved into the selectable range).
  void Select(int row);

  // How many of the rows below the fixed ones are scrolled out of view at the top.
  int Offset() const { return offset_; }
  // How many of the rows below the fixed ones were in view at the last draw.
  int PageRows() const { return pageRows_; }

  // Marks the columns that may give way (by index; missing ones are not).
  // When the columns don't fit, the widest flexible column loses a cell, and
  // so on, down to a few cells each; then the fixed rows of the other
  // columns give way down to the widest cell below them; then the flexible
  // columns again. No column gives way below kNarrowest cells (or its own
  // width when it is narrower), so that a title keeps its first letters. A
  // text wider than its column is cut and ends in an ellipsis. The last
  // column in view may still run to the edge and be cut there; a cut in the
  // fixed rows ends in an ellipsis there too.
  void SetFlexible(std::vector<bool> flexible);

  // The narrowest a column gives way to: three cells and an ellipsis.
  static constexpr int kNarrowest = 4;

  // Ranks the columns that may be hidden (by index; missing ones and rank 0
  // never are). When the columns in view don't fit even at their narrowest,
  // the one of the lowest rank above 0 is hidden, the rightmost of equal
  // ranks first, and so on until the rest fit, none is left to hide or one
  // column is left.
  void SetHideRanks(std::vector<int> ranks);

  // The widest each column is drawn (by index; 0 or missing: no cap), before
  // any giving way; a capped text is cut with an ellipsis.
  void SetMaxWidths(std::vector<int> widths);
  // With `on`, a column is as wide as its widest cell among the fixed rows
  // and the rows in view, not among all the rows, so that a column holding
  // one long text far down doesn't take room from the others.
  void SetWidthsFromView(bool on);
  // The columns hidden at the last draw, by index from left to right.
  const std::vector<int>& HiddenColumns() const { return hidden_; }

  // Draws the border (when on) and the cells inside it.
  void Draw(Canvas& canvas) override;

  // Up, Down, Page Up, Page Down, Home and End; every other key is left alone.
  bool HandleKey(const Key& key) override;

 protected:
  // The rectangle inside the border (the whole rectangle without one).
  Rect Inner() const;
  // The border along the item's rectangle, when it is on.
  void DrawBorder(Canvas& canvas);
  // The cells in `area`: the fixed rows, then the scrolled ones. The area's
  // height sets the page for the keys.
  void DrawCells(Canvas& canvas, const Rect& area);

 private:
  void clampView();
  int visibleScrollRows() const;
  const std::vector<int>& columnWidths();
  // The natural widths narrowed, flexible columns first, to fit `width`;
  // -1 for a column hidden (they are noted in hidden_).
  std::vector<int> fittedWidths(int width);

  // Measures the cells of `row` whose width isn't known yet.
  static void measure(std::vector<TableCell>& row);
  int fixedShown() const;

  std::vector<std::vector<TableCell>> rows_;  // as given
  std::vector<int> order_;                    // the rows shown below the fixed ones
  bool ordered_ = false;                      // false: every row, in order
  std::vector<int> widths_;                   // the widest cell of each column
  std::vector<int> bodyWidths_;               // the same below the fixed rows
  bool widthsValid_ = false;
  std::vector<bool> flexible_;
  std::vector<int> hideRanks_;
  std::vector<int> maxWidths_;
  bool widthsFromView_ = false;
  std::vector<int> hidden_;  // at the last draw
  bool border_ = false;
  int fixed_ = 0;
  bool selectable_ = false;
  int selected_ = 0;  // index into rows_, meaningful when selectable_
  int offset_ = 0;
  int pageRows_ = 0;  // rows of the scrolled part shown at the last draw
};

}  // namespace tui
