// What the three panels share: the rows after the filter and the sort, the
// header with its sort mark, the status line and the bottom line's prompt,
// questions and notices, and the key help over the table.
#include <algorithm>

#include "internal/gui/format.h"
#include "internal/gui/gui.h"
#include "lib/utf8/utf8.h"

namespace gui {

namespace {

// Passed by Draw as well as put on the header row: a question, a notice or a status line with an
// error takes this style, while an ordinary status line takes kPlain.
const tui::Style kHeader{tui::kDefaultColor, tui::kDefaultColor, true, false, false};
const tui::Style kPlain{};
const tui::Style kFirst{tui::kDefaultColor, tui::kDefaultColor, true, false, false};

bool sameTitle(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

// The rows of the filter's column (or of any column, `col` < 0) contain the
// folded text.
bool keeps(const line& l, int col, const std::string& needle) {
  // The needle must come already folded, as only the cell is folded here. The index isn't checked,
  // so a line needs a cell for every column, in the columns' order.
  if (col >= 0) return folded(l.cells[static_cast<size_t>(col)].text).find(needle) != std::string::npos;
  return std::any_of(l.cells.begin(), l.cells.end(), [&](const cell& c) {
    return folded(c.text).find(needle) != std::string::npos;
  });
}

}  // namespace

const char* const helpText =
    "Keys of the monitor\n"
    "\n"
    "  Tab, Shift+Tab     the next, the previous panel\n"
    "  1, 2, 3            ActiveSessions, Sessions, Databases\n"
    "  Up, Down           the next, the previous row\n"
    "  PgUp, PgDn         a page up, down\n"
    "  Home, End          the first, the last row\n"
    "  /                  filter the rows: COLUMN=text keeps the rows whose\n"
    "                     COLUMN holds text, a text alone looks in every\n"
    "                     column (case ignored); nothing clears the filter\n"
    "  s, S               sort by the next column, the other way round\n"
    "  Space              pause, resume (and read at once)\n"
    "  c                  cancel the query of the highlighted session\n"
    "  k                  end the highlighted session\n"
    "  r                  try again after the server refused the login\n"
    "  ?                  these keys\n"
    "  Ctrl+C             end the monitor\n"
    "\n"
    "  * marks the monitor's own session. Any key closes this help.";

// sortColumn must be a valid index into columns, since it is used unchecked. It is also kept as
// the default column, which rebuild needs to recognise the panel's own order. Number columns start
// with the largest value first, text columns in ascending order. The closing rebuild runs before
// any rows are read, so it gives the table just its header.
tablePanel::tablePanel(Gui& monitor, std::vector<column> columns, int sortColumn, bool sortable)
    : monitor_(monitor),
      columns_(std::move(columns)),
      sortColumn_(sortColumn),
      defaultColumn_(sortColumn),
      sortable_(sortable) {
  SetBorder(true);
  SetFixed(1);
  SetSelectable(true);
  std::vector<bool> flexible;
  for (const auto& c : columns_) flexible.push_back(!c.number);
  SetFlexible(std::move(flexible));
  descending_ = columns_[static_cast<size_t>(sortColumn_)].number;
  rebuild();
}

void tablePanel::entries(Gui& monitor) { monitor.requestRead(); }

gui::resources& tablePanel::resources() { return monitor_.state.resources; }

const gui::resources& tablePanel::resources() const { return monitor_.state.resources; }

bool tablePanel::accepting() const { return monitor_.accepting(); }

void tablePanel::readBack(bool refused) { monitor_.readDone(refused); }

// A negative currentPanel turns into a huge index when cast to size_t, so the one bounds test
// covers it along with an empty list of panels.
bool tablePanel::onScreen() const {
  const gui::panels& all = monitor_.state.panels;
  const auto at = static_cast<size_t>(all.currentPanel);
  return at < all.panel.size() && all.panel[at].get() == static_cast<const panel*>(this);
}

// Splits at the first '=', so the text sought may itself hold further ones: "QUERY=a=b" looks for
// "a=b" in QUERY. Spaces around the column's name are dropped, those in the text are kept. A term
// with '=' whose left side is no column is an error, not a search in every column.
status::Error tablePanel::SetFilter(std::string_view term) {
  size_t eq = term.find('=');
  if (eq == std::string_view::npos) {
    filterCol.clear();
    filterTerm = std::string(term);
  } else {
    std::string_view name = term.substr(0, eq);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    auto it = std::find_if(columns_.begin(), columns_.end(),
                           [&](const column& c) { return sameTitle(c.title, name); });
    // Returns before either filter field is changed, so after a mistyped column the earlier filter
    // stays in force.
    if (it == columns_.end()) {
      std::string titles;
      for (const auto& c : columns_) titles += (titles.empty() ? "" : ", ") + c.title;
      return status::Error::Fail("no column " + utf8::Quote(name) + " here; the columns are " + titles);
    }
    // Keeps the title as the column spells it, not as it was typed, because rebuild looks the
    // column up by exact comparison.
    filterCol = it->title;
    filterTerm = std::string(term.substr(eq + 1));
  }
  // "USER=" with nothing after it clears the filter altogether, column included.
  if (filterTerm.empty()) filterCol.clear();
  rebuild();
  return {};
}

std::string tablePanel::FilterText() const {
  if (filterTerm.empty()) return "";
  return filterCol.empty() ? filterTerm : filterCol + "=" + filterTerm;
}

void tablePanel::NextSort() {
  if (!sortable_) return;
  // Wraps from the last column to the first: with ten columns, 9 gives (9 + 1) % 10 = 0. The
  // direction starts afresh for each column, so an earlier reversal isn't carried over.
  sortColumn_ = (sortColumn_ + 1) % static_cast<int>(columns_.size());
  descending_ = columns_[static_cast<size_t>(sortColumn_)].number;
  rebuild();
}

void tablePanel::ReverseSort() {
  if (!sortable_) return;
  descending_ = !descending_;
  rebuild();
}

// Table row 0 is the header, so table row n is shown_[n - 1]. Gives "" when no row of data is
// selected, which rebuild takes as no key to look for.
std::string tablePanel::SelectedKey() const {
  int row = Selected();
  if (row < 1 || row - 1 >= static_cast<int>(shown_.size())) return "";
  return shown_[static_cast<size_t>(row - 1)]->key;
}

void tablePanel::showRows(std::vector<line> rows, const std::string& at, std::string summary) {
  // The rows shown point into the rows read: the selection is noted first.
  const std::string selected = SelectedKey();
  // Emptied before lines_ is replaced, as its pointers would otherwise dangle. From here
  // SelectedKey() finds nothing, which is why the key noted above is handed to rebuild instead of
  // calling the form without arguments.
  shown_.clear();
  lines_ = std::move(rows);
  lastOkAt_ = at;
  readAt_ = at;
  summary_ = std::move(summary);
  error_.clear();
  refused_ = false;
  rebuild(selected);
}

// Leaves the rows, lastOkAt_ and the summary as they were: the table goes on showing the last good
// read, and the status line gives that read's time beside the error's.
void tablePanel::showError(const status::Error& error, const std::string& at) {
  readAt_ = at;
  error_ = utf8::OneLine(error.message(), utf8::OneLineMode::kJoinWhiteSpace);
  refused_ = database::LoginRefused(error);
}

void tablePanel::rebuild() { rebuild(SelectedKey()); }

// Derives shown_ and the table's cells from lines_, the filter and the sort, so it has to run
// after a change to any of them. shown_ holds pointers into lines_, which must not be altered
// without another rebuild.
void tablePanel::rebuild(const std::string& selected) {

  // The filter.
  shown_.clear();
  shown_.reserve(lines_.size());
  // Stays -1 without a filter column, which makes keeps look in every cell.
  int col = -1;
  if (!filterCol.empty()) {
    for (size_t c = 0; c < columns_.size(); ++c) {
      if (columns_[c].title == filterCol) col = static_cast<int>(c);
    }
  }
  const std::string needle = folded(filterTerm);
  for (const auto& l : lines_) {
    if (needle.empty() || keeps(l, col, needle)) shown_.push_back(&l);
  }

  // The sort: the chosen column, ties by the first column in order; in the
  // panel's own order, the rows marked first go before the others.
  const size_t by = static_cast<size_t>(sortColumn_);
  const bool number = columns_[by].number;
  const bool desc = descending_;
  // Both the column and its starting direction must match: reversing the default column also ends
  // the precedence of the rows marked first.
  const bool defaultOrder = sortColumn_ == defaultColumn_ && desc == columns_[by].number;
  const bool firstNumber = columns_[0].number;
  // Rows equal in both the chosen and the first column stay in the order they were read, so they
  // don't swap places between rebuilds.
  std::stable_sort(shown_.begin(), shown_.end(), [&](const line* a, const line* b) {
    if (defaultOrder && a->first != b->first) return a->first;
    const cell& x = a->cells[by];
    const cell& y = b->cells[by];
    if (number) {
      if (x.value != y.value) return desc ? x.value > y.value : x.value < y.value;
    } else if (int k = x.text.compare(y.text); k != 0) {
      return desc ? k > 0 : k < 0;
    }
    // The first column has just been compared as the chosen one. For other columns the tie-break
    // below is ascending, even when the sort is descending.
    if (by == 0) return false;
    const cell& p = a->cells[0];
    const cell& q = b->cells[0];
    return firstNumber ? p.value < q.value : p.text < q.text;
  });

  // The table's rows: the header, then the rows shown.
  std::vector<std::vector<tui::TableCell>> rows;
  rows.reserve(shown_.size() + 1);
  std::vector<tui::TableCell> header;
  header.reserve(columns_.size());
  for (size_t c = 0; c < columns_.size(); ++c) {
    std::string title = columns_[c].title;
    if (sortable_ && c == by) title += desc ? "\u25bc" : "\u25b2";
    header.emplace_back(std::move(title), columns_[c].number ? tui::Align::kRight : tui::Align::kLeft,
                        kHeader);
  }
  rows.push_back(std::move(header));
  for (const line* l : shown_) {
    std::vector<tui::TableCell> row;
    row.reserve(l->cells.size());
    for (size_t c = 0; c < l->cells.size(); ++c) {
      row.emplace_back(l->cells[c].text, columns_[c].number ? tui::Align::kRight : tui::Align::kLeft,
                       l->first ? kFirst : kPlain);
    }
    rows.push_back(std::move(row));
  }
  // The fallback when the selected key is no longer shown, filtered out or gone from the read: the
  // highlight stays at the same row number.
  int keep = Selected();
  SetRows(std::move(rows));
  // The selection stays on the same row when the rows move.
  if (!selected.empty()) {
    for (size_t i = 0; i < shown_.size(); ++i) {
      if (shown_[i]->key == selected) {
        // Plus one for the header: a key found at shown_[2] is table row 3.
        keep = static_cast<int>(i) + 1;
        break;
      }
    }
  }
  if (keep >= 0) Select(keep);
}

std::string tablePanel::statusBody() const {
  std::string s = monitor_.Where();
  const std::string paused = monitor_.Paused();
  if (!paused.empty()) s += "  " + paused;
  // One message is chosen in the order waiting, error, last read. A panel that isn't on screen
  // passes over the waiting text and reports its own last result.
  const std::string waiting = onScreen() ? monitor_.Waiting() : "";
  if (!waiting.empty()) {
    s += "  " + waiting + (lastOkAt_.empty() ? "; no rows yet" : "; rows of " + lastOkAt_);
  } else if (!error_.empty()) {
    if (!lastOkAt_.empty()) s += "  rows of " + lastOkAt_;
    s += "  error at " + readAt_ + ": " + error_;
  } else if (!readAt_.empty()) {
    s += "  read at " + readAt_ + "  " + summary_;
  }
  // Said on every panel, as no panel is read until then.
  if (monitor_.Held()) s += "  (the server refused the login: r tries again)";
  if (!filterTerm.empty()) {
    s += "  filter " + flatten(FilterText()) + ": " + std::to_string(RowsShown()) + " of " +
         std::to_string(RowsRead()) + " rows";
  }
  return s;
}

std::string tablePanel::StatusText() const { return withShownRows(statusBody()); }

// Tells which rows are in view, only when they don't all fit. Offset() counts from 0: with offset
// 20, a page of 10 and 25 rows, it adds "rows 21-25 of 25".
std::string tablePanel::withShownRows(std::string s) const {
  const int page = PageRows();
  if (page > 0 && RowsShown() > page) {
    const int first = Offset() + 1;
    const int last = std::min(RowsShown(), Offset() + page);
    s += "  rows " + std::to_string(first) + "-" + std::to_string(last) + " of " +
         std::to_string(RowsShown());
  }
  return s;
}

void tablePanel::Draw(tui::Canvas& canvas) {
  DrawBorder(canvas);
  tui::Rect in = Inner();
  if (in.Empty()) return;
  if (monitor_.state.tabBar) {
    monitor_.state.tabBar->SetRect({in.x, in.y, in.width, 1});
    monitor_.state.tabBar->Draw(canvas);
  }
  if (in.height < 2) return;

  // The bottom line: the prompt, or a text of up to three lines while at
  // least one row of the table stays in view.
  tui::InputField* prompt = monitor_.Prompt();
  const bool status = prompt == nullptr && monitor_.Question().empty() && monitor_.Notice().empty();
  tui::TextView shown;
  shown.SetWrap(true);
  shown.SetStyle(status && error_.empty() ? kPlain : kHeader);
  // Sets the text as well as measuring it, so the last call decides what is drawn. The limit
  // leaves room for the tab bar, the header and one row: an inner height of 5 allows 2 lines, 10
  // allows 3. The inner max keeps the upper bound at 1 or more, as std::clamp requires.
  auto rowsFor = [&](const std::string& text) {
    shown.SetText(text);
    return std::clamp(shown.Rows(in.width), 1, std::max(1, std::min(3, in.height - 3)));
  };
  int bottom = 1;
  const std::string body = status ? statusBody() : std::string();
  if (prompt == nullptr) {
    bottom = rowsFor(!monitor_.Question().empty() ? monitor_.Question()
                     : !monitor_.Notice().empty() ? monitor_.Notice()
                                                  : body);
  }
  // Captures bottom by reference, so each call gives the area that fits its current value.
  auto table = [&] { return tui::Rect{in.x, in.y + 1, in.width, std::max(0, in.height - 1 - bottom)}; };
  DrawCells(canvas, table());
  if (status) {
    // Now the page is known, the status line can say which rows it shows.
    if (int with = rowsFor(withShownRows(body)); with != bottom) {
      bottom = with;
      DrawCells(canvas, table());
      shown.SetText(withShownRows(body));
    }
  }

  const tui::Rect area{in.x, in.y + in.height - bottom, in.width, bottom};
  if (prompt != nullptr) {
    canvas.Fill(area, kPlain);
    prompt->SetRect(area);
    prompt->Draw(canvas);
  } else {
    shown.SetRect(area);
    shown.Draw(canvas);
  }

  // Drawn last, over the table's area alone, so the tab bar and the bottom line stay visible
  // around the help.
  if (monitor_.HelpShown()) {
    tui::TextView help;
    help.SetWrap(true);
    help.SetText(helpText);
    help.SetRect(table());
    help.Draw(canvas);
  }
}

}  // namespace gui
