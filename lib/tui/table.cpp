// A table of cells with an optional border, fixed rows and row selection.
#include "lib/tui/table.h"

#include <algorithm>
#include <functional>

#include "lib/utf8/utf8.h"

namespace tui {

namespace {

// How the selected row looks.
const Style kSelected{kDefaultColor, kDefaultColor, false, false, true};

}  // namespace

void Table::measure(std::vector<TableCell>& row) {
  for (TableCell& cell : row) {
    // A negative width means not measured yet; a width that is already set is kept.
    if (cell.width < 0) cell.width = utf8::Width(cell.text);
  }
}

std::vector<std::vector<TableCell>> Table::SetRows(std::vector<std::vector<TableCell>> rows) {
  // The swap lets the old rows go back to the caller. An order made for them would index the wrong
  // rows, so it is dropped, while the selection and scroll position stay as far as the new row
  // count allows.
  rows_.swap(rows);
  for (auto& row : rows_) measure(row);
  ordered_ = false;
  order_.clear();
  widthsValid_ = false;
  clampView();
  return rows;
}

void Table::SetRow(int index, std::vector<TableCell> row) {
  measure(row);
  // `index` counts the rows as given to SetRows, not as shown, and must be in range. The row count
  // doesn't change, so the view needs no clamping.
  rows_[static_cast<size_t>(index)] = std::move(row);
  widthsValid_ = false;
}

void Table::SetCellText(int index, int col, std::string text, int width) {
  if (index < 0 || static_cast<size_t>(index) >= rows_.size()) return;
  auto& row = rows_[static_cast<size_t>(index)];
  if (col < 0 || static_cast<size_t>(col) >= row.size()) return;
  TableCell& cell = row[static_cast<size_t>(col)];
  cell.text = std::move(text);
  cell.width = width < 0 ? utf8::Width(cell.text) : width;
  widthsValid_ = false;
}

void Table::SetOrder(std::vector<int> order) {
  order_ = std::move(order);
  ordered_ = true;
  widthsValid_ = false;
  clampView();
}

int Table::fixedShown() const { return std::min(fixed_, static_cast<int>(rows_.size())); }

int Table::RowCount() const {
  return ordered_ ? fixedShown() + static_cast<int>(order_.size()) : static_cast<int>(rows_.size());
}

// Turns a shown row into its index in `rows_`. The order covers only the rows below the fixed
// ones: with 1 fixed row and the order {3, 1}, shown rows 0, 1 and 2 are given rows 0, 3 and 1.
int Table::GivenIndex(int row) const {
  if (!ordered_ || row < fixedShown()) return row;
  return order_[static_cast<size_t>(row - fixedShown())];
}

void Table::SetFlexible(std::vector<bool> flexible) { flexible_ = std::move(flexible); }

void Table::SetHideRanks(std::vector<int> ranks) { hideRanks_ = std::move(ranks); }

void Table::SetMaxWidths(std::vector<int> widths) {
  maxWidths_ = std::move(widths);
  widthsValid_ = false;
}

void Table::SetWidthsFromView(bool on) {
  widthsFromView_ = on;
  widthsValid_ = false;
}

void Table::SetFixed(int rows) {
  fixed_ = std::max(0, rows);
  widthsValid_ = false;
  clampView();
}

void Table::SetSelectable(bool on) {
  selectable_ = on;
  clampView();
}

int Table::Selected() const {
  if (!selectable_ || RowCount() <= fixed_) return -1;
  return selected_;
}

void Table::Select(int row) {
  selected_ = row;
  clampView();
}

Rect Table::Inner() const { return border_ ? GetRect().Inset(1) : GetRect(); }

int Table::visibleScrollRows() const { return std::max(1, pageRows_); }

// Brings selection and offset back into range after a change of either, of the rows or of the page
// size. It scrolls just far enough to show the selection: with 11 rows, 1 of them fixed, 4 visible
// and offset 0, selecting row 8 makes `at` 7 and the offset 7 - 4 + 1 = 4. The last clamp keeps
// the page full where it can, here with an offset of at most 6.
void Table::clampView() {
  const int scrolled = std::max(0, RowCount() - fixed_);
  const int visible = visibleScrollRows();
  if (selectable_) {
    selected_ = std::clamp(selected_, fixed_, std::max(fixed_, RowCount() - 1));
    const int at = selected_ - fixed_;
    if (at < offset_) offset_ = at;
    if (at >= offset_ + visible) offset_ = at - visible + 1;
  }
  offset_ = std::clamp(offset_, 0, std::max(0, scrolled - visible));
}

bool Table::HandleKey(const Key& key) {
  if (key.alt) return false;
  const int page = visibleScrollRows();
  int step = 0;
  switch (key.code) {
    case KeyCode::kUp: step = -1; break;
    case KeyCode::kDown: step = 1; break;
    case KeyCode::kPageUp: step = -page; break;
    case KeyCode::kPageDown: step = page; break;
    // A step of the whole row count overshoots from any row; clampView pulls it back to the first
    // or last.
    case KeyCode::kHome: step = -RowCount(); break;
    case KeyCode::kEnd: step = RowCount(); break;
    default: return false;
  }
  if (selectable_) {
    selected_ += step;
  } else {
    offset_ += step;
  }
  clampView();
  RequestRedraw();
  return true;
}

const std::vector<int>& Table::columnWidths() {
  // From the rows in view, the widths follow the view: they are worked out
  // again at every draw (a page of rows, not all of them).
  if (widthsValid_ && !widthsFromView_) return widths_;
  widths_.clear();
  bodyWidths_.clear();
  const int n = RowCount();
  const int fixed = fixedShown();
  auto take = [&](int r) {
    const auto& row = Row(r);
    if (row.size() > widths_.size()) {
      widths_.resize(row.size(), 0);
      bodyWidths_.resize(row.size(), 0);
    }
    for (size_t c = 0; c < row.size(); ++c) {
      widths_[c] = std::max(widths_[c], row[c].width);
      if (r >= fixed) bodyWidths_[c] = std::max(bodyWidths_[c], row[c].width);
    }
  };
  if (widthsFromView_) {
    for (int r = 0; r < std::min(fixed, n); ++r) take(r);
    for (int r = fixed_ + offset_; r < n && r < fixed_ + offset_ + pageRows_; ++r) take(r);
  } else {
    for (int r = 0; r < n; ++r) take(r);
  }
  for (size_t c = 0; c < widths_.size() && c < maxWidths_.size(); ++c) {
    if (maxWidths_[c] > 0) {
      widths_[c] = std::min(widths_[c], maxWidths_[c]);
      bodyWidths_[c] = std::min(bodyWidths_[c], maxWidths_[c]);
    }
  }
  widthsValid_ = true;
  return widths_;
}

std::vector<int> Table::fittedWidths(int width) {
  std::vector<int> widths = columnWidths();
  hidden_.clear();
  if (widths.empty()) return widths;
  auto flexible = [&](size_t c) { return c < flexible_.size() && flexible_[c]; };
  auto rank = [&](size_t c) { return c < hideRanks_.size() ? hideRanks_[c] : 0; };
  // The narrowest each column gives way to: a few cells of its text, and
  // every cell below the fixed rows of a column that isn't flexible.
  std::vector<int> narrowest(widths.size());
  for (size_t c = 0; c < widths.size(); ++c) {
    narrowest[c] = std::min(widths[c], kNarrowest);
    if (!flexible(c)) narrowest[c] = std::max(narrowest[c], bodyWidths_[c]);
  }
  // Columns are hidden while the rest, at their narrowest, are too wide.
  std::vector<char> shown(widths.size(), 1);
  int least = -1;  // the columns in view at their narrowest, and the blanks between
  for (int w : narrowest) least += w + 1;
  for (size_t inView = widths.size(); least > width && inView > 1; --inView) {
    int hide = -1;
    for (size_t c = 0; c < widths.size(); ++c) {
      if (shown[c] != 0 && rank(c) > 0 && (hide < 0 || rank(c) <= rank(static_cast<size_t>(hide)))) {
        hide = static_cast<int>(c);
      }
    }
    if (hide < 0) break;
    shown[static_cast<size_t>(hide)] = 0;
    least -= narrowest[static_cast<size_t>(hide)] + 1;
  }
  int total = -1;
  for (size_t c = 0; c < widths.size(); ++c) {
    if (shown[c] != 0) {
      total += widths[c] + 1;
    } else {
      hidden_.push_back(static_cast<int>(c));
    }
  }
  // Narrows the widest of the columns that `floor` gives a floor for (a
  // negative floor leaves the column out), one step at a time, down to the
  // next widest of them, so that several wide columns shrink evenly.
  auto giveWay = [&](const std::function<int(size_t)>& floor) {
    while (total > width) {
      int widest = -1;
      for (size_t c = 0; c < widths.size(); ++c) {
        if (floor(c) >= 0 && widths[c] > floor(c) && (widest < 0 || widths[c] > widths[static_cast<size_t>(widest)])) {
          widest = static_cast<int>(c);
        }
      }
      if (widest < 0) return;  // nothing left to give
      int& w = widths[static_cast<size_t>(widest)];
      int next = floor(static_cast<size_t>(widest));
      for (size_t c = 0; c < widths.size(); ++c) {
        if (static_cast<int>(c) != widest && floor(c) >= 0 && widths[c] < w) next = std::max(next, widths[c]);
      }
      int give = std::max(1, std::min(total - width, w - next));
      w -= give;
      total -= give;
    }
  };
  // First the flexible columns, down to a few cells; then the titles of the
  // others, down to their narrowest (a cell below the titles is never cut);
  // then the flexible columns again, down to their narrowest.
  constexpr int kRoomy = 8;
  auto among = [&](size_t c, bool flex) { return shown[c] != 0 && flexible(c) == flex; };
  giveWay([&](size_t c) { return among(c, true) ? std::min(kRoomy, widths[c]) : -1; });
  giveWay([&](size_t c) { return among(c, false) ? narrowest[c] : -1; });
  giveWay([&](size_t c) { return among(c, true) ? narrowest[c] : -1; });
  for (int c : hidden_) widths[static_cast<size_t>(c)] = -1;
  return widths;
}

void Table::DrawBorder(Canvas& canvas) {
  if (!border_) return;
  canvas.Box(GetRect(), HasFocus() ? BorderLine::kDouble : BorderLine::kSingle, Style{});
}

void Table::DrawCells(Canvas& canvas, const Rect& area) {
  if (area.Empty()) return;
  Canvas::ClipScope clip(canvas, area);
  canvas.Fill(area, Style{});
  const int fixedRows = std::min(fixed_, std::min(area.height, RowCount()));
  pageRows_ = std::max(0, area.height - std::min(fixed_, area.height));
  clampView();
  const std::vector<int> widths = fittedWidths(area.width);

  // The last column in view.
  size_t lastShown = widths.size();
  for (size_t c = 0; c < widths.size(); ++c) {
    if (widths[c] >= 0) lastShown = c;
  }
  // Cuts the text to `cells`, the last of them an ellipsis.
  auto printCut = [&](int x, int y, const TableCell& cell, const Style& style, int cells) {
    if (cells <= 0) return;
    int used = canvas.Print(x, y, cell.text, style, cells - 1);
    canvas.Print(x + used, y, "\u2026", style, 1);
  };

  auto drawRow = [&](int index, int y, bool fixed) {
    const auto& row = Row(index);
    const bool lit = selectable_ && index == Selected();
    if (lit) canvas.Fill(Rect{area.x, y, area.width, 1}, kSelected);
    int x = area.x;
    for (size_t c = 0; c < row.size() && x < area.x + area.width; ++c) {
      if (widths[c] < 0) continue;  // hidden
      const TableCell& cell = row[c];
      Style style = cell.style;
      if (lit) {
        bool bold = style.bold;
        style = kSelected;
        style.bold = style.bold || bold;
      }
      int colWidth = widths[c];
      int textWidth = cell.width;
      const bool last = c + 1 == row.size() || c >= lastShown;
      if (textWidth > colWidth && !last) {
        // Cut to the column, the last cell showing an ellipsis.
        printCut(x, y, cell, style, colWidth);
      } else {
        int start = cell.align == Align::kRight ? x + std::max(0, colWidth - textWidth) : x;
        int room = area.x + area.width - start;
        if (fixed && textWidth > room) {
          printCut(start, y, cell, style, room);
        } else if (room > 0) {
          canvas.Print(start, y, cell.text, style, room);
        }
      }
      x += colWidth + 1;
    }
  };

  int y = area.y;
  for (int i = 0; i < fixedRows; ++i) drawRow(i, y++, true);
  for (int i = fixed_ + offset_; i < RowCount() && y < area.y + area.height; ++i) drawRow(i, y++, false);
}

void Table::Draw(Canvas& canvas) {
  DrawBorder(canvas);
  DrawCells(canvas, Inner());
}

}  // namespace tui
