// What the panels share: the rows after the filter and the sort, the header
// with its sort mark, the status line and the bottom line's prompt,
// questions and notices, and the key help over the table.
#include "internal/gui/panel.h"

#include <algorithm>

#include "internal/gui/detail.h"
#include "internal/gui/format.h"
#include "internal/gui/gui.h"
#include "lib/utf8/utf8.h"

namespace gui {

namespace {

const tui::Style kHeader{tui::kDefaultColor, tui::kDefaultColor, true, false, false};
const tui::Style kPlain{};
const tui::Style kBold{tui::kDefaultColor, tui::kDefaultColor, true, false, false};

bool sameTitle(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isQuote(char c) { return c == '"' || c == '\''; }

// Whether `s` is a text between a pair of quotes ("..." or '...').
bool quoted(std::string_view s) { return s.size() >= 2 && isQuote(s.front()) && s.back() == s.front(); }

// A text as typed: a quoted one without its quotes, keeping what is between.
std::string unquoted(std::string_view s) { return std::string(quoted(s) ? s.substr(1, s.size() - 2) : s); }

// A text as the prompt shows it again: in quotes where the filter would
// otherwise read it as something else.
std::string typedText(const std::string& text) {
  const bool quote = std::any_of(text.begin(), text.end(), [](char c) { return isBlank(c) || c == '='; }) ||
                     (!text.empty() && isQuote(text.front()));
  return quote ? "\"" + text + "\"" : text;
}

// The filter as typed, in pieces parted by blanks outside quotes, with the
// blanks around an = left out, so that "USER = app" is one piece. A quote
// opens a quoted text only at the start of a piece or after its =.
std::vector<std::string> filterPieces(std::string_view typed) {
  std::vector<std::string> pieces;
  std::string piece;
  char inQuote = 0;
  auto end = [&] {
    if (!piece.empty()) pieces.push_back(std::move(piece));
    piece.clear();
  };
  for (size_t i = 0; i < typed.size(); ++i) {
    const char c = typed[i];
    if (inQuote != 0) {
      piece += c;
      if (c == inQuote) inQuote = 0;
      continue;
    }
    if (isBlank(c)) {
      // Blanks before an = belong to no piece; those after one neither.
      size_t next = i;
      while (next < typed.size() && isBlank(typed[next])) ++next;
      const bool beforeEquals = next < typed.size() && typed[next] == '=' && !piece.empty();
      const bool afterEquals = !piece.empty() && piece.back() == '=';
      if (beforeEquals || afterEquals) {
        i = next - 1;
        continue;
      }
      end();
      continue;
    }
    if (isQuote(c) && (piece.empty() || piece.back() == '=')) inQuote = c;
    piece += c;
  }
  end();
  return pieces;
}

// The first eight bytes of a text as a number that orders as the texts'
// bytes do (shorter texts padded with zeros; equal numbers say nothing).
int64_t textPrefix(const std::string& s) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) {
    v = (v << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
  }
  return static_cast<int64_t>(v);
}

}  // namespace

TablePanel::TablePanel(Gui& monitor, PanelInfo info)
    : monitor_(monitor), info_(std::move(info)), sortColumn_(info_.sortColumn) {
  SetBorder(true);
  SetFixed(1);
  SetSelectable(true);
  std::vector<bool> flexible;
  for (const auto& c : info_.columns) flexible.push_back(!c.number);
  SetFlexible(std::move(flexible));
  std::vector<int> ranks;
  for (const auto& c : info_.columns) ranks.push_back(c.hideRank);
  SetHideRanks(std::move(ranks));
  descending_ = sortColumn_ >= 0 && info_.columns[static_cast<size_t>(sortColumn_)].number;
  SetRows({header()});
  rebuild("");
}

void TablePanel::entries(Gui& monitor) { monitor.requestRead(); }

bool TablePanel::onScreen() const { return monitor_.OnScreen(*this); }

void TablePanel::Show(std::unique_ptr<Shaped> read, const std::string& at) {
  headline_ = std::move(read->headline);
  showRows(std::move(read->rows), at, std::move(read->summary));
}

void TablePanel::SetCell(int given, int col, std::string text, int width) {
  SetCellText(given, col, std::move(text), width);
}

void TablePanel::HideIdle(bool hide) {
  hideIdle_ = hide;
  rebuild(SelectedKey());
}

std::string Headline(const ServerCounts& c) {
  const std::string dot = " \u00b7 ";
  std::string s = std::to_string(c.connections) + "/" + std::to_string(c.maxConnections) + " connections" + dot +
                  std::to_string(c.active) + " active" + dot + std::to_string(c.idle) + " idle" + dot +
                  std::to_string(c.idleInTransaction) + " idle in tx" + dot + std::to_string(c.waiting) + " waiting";
  if (c.hidden > 0) s += dot + std::to_string(c.hidden) + " hidden";
  return s;
}

status::Error TablePanel::SetFilter(std::string_view typed) {
  auto titled = [&](std::string_view name) {
    return std::find_if(info_.columns.begin(), info_.columns.end(),
                        [&](const Column& c) { return sameTitle(c.title, name); });
  };
  std::vector<FilterTerm> terms;
  std::vector<std::string> plain;  // plain pieces not yet taken as terms
  for (const std::string& piece : filterPieces(typed)) {
    size_t eq = std::string::npos;
    if (!isQuote(piece.front())) eq = piece.find('=');
    if (eq == std::string::npos) {
      plain.push_back(piece);
      continue;
    }
    // The column's name may hold blanks ("BLOCKED BY"): it may take the
    // plain pieces just before it.
    const std::string own = piece.substr(0, eq);
    const std::string& name = own;
    size_t taken = 0;
    auto found = titled(name);
    for (size_t k = 1; found == info_.columns.end() && k <= plain.size(); ++k) {
      std::string longer;
      for (size_t j = plain.size() - k; j < plain.size(); ++j) longer += plain[j] + " ";
      longer += own;
      if (auto it = titled(longer); it != info_.columns.end()) {
        found = it;
        taken = k;
      }
    }
    if (found == info_.columns.end()) {
      std::string titles;
      for (const auto& c : info_.columns) titles += (titles.empty() ? "" : ", ") + c.title;
      return status::Error::Fail("no column " + utf8::Quote(own) + " here; the columns are " + titles);
    }
    plain.resize(plain.size() - taken);
    for (std::string& p : plain) terms.push_back({"", unquoted(p)});
    plain.clear();
    std::string text = unquoted(std::string_view(piece).substr(eq + 1));
    if (!text.empty()) terms.push_back({found->title, std::move(text)});
  }
  for (std::string& p : plain) terms.push_back({"", unquoted(p)});
  std::erase_if(terms, [](const FilterTerm& t) { return t.text.empty(); });
  filter_ = std::move(terms);
  rebuild(SelectedKey());
  return {};
}

std::string TablePanel::FilterText() const {
  std::string s;
  for (const FilterTerm& t : filter_) {
    if (!s.empty()) s += ' ';
    if (!t.column.empty()) s += t.column + "=";
    s += typedText(t.text);
  }
  return s;
}

void TablePanel::NextSort() {
  if (!info_.sortable) return;
  sortColumn_ = (sortColumn_ + 1) % static_cast<int>(info_.columns.size());
  descending_ = info_.columns[static_cast<size_t>(sortColumn_)].number;
  rebuild(SelectedKey());
}

void TablePanel::ReverseSort() {
  if (!info_.sortable) return;
  descending_ = !descending_;
  rebuild(SelectedKey());
}

std::string TablePanel::SelectedKey() const {
  int row = Selected();
  if (row < 1 || row >= RowCount()) return "";
  return keys_[static_cast<size_t>(GivenIndex(row) - 1)];
}

PanelRows::PanelRows(size_t columns, size_t rows) : columns_(columns) {
  cells_.reserve(rows + 1);
  cells_.emplace_back();
  values_.reserve(rows * columns);
  keys_.reserve(rows);
  marks_.reserve(rows);
}

void PanelRows::add(std::string key, RowMarks marks) {
  cells_.emplace_back().reserve(columns_);
  values_.resize(values_.size() + columns_, 0);
  keys_.push_back(std::move(key));
  marks_.push_back(marks);
}

void PanelRows::cell(std::string text, int64_t value, int width) {
  std::vector<tui::TableCell>& row = cells_.back();
  if (row.size() >= columns_) return;
  values_[(keys_.size() - 1) * columns_ + row.size()] = value;
  row.emplace_back(std::move(text), width, tui::Align::kLeft, kPlain);
}

void TablePanel::showRows(PanelRows rows, const std::string& at, std::string summary) {
  // The selection is found on the rows shown before they go.
  const std::string selected = SelectedKey();
  rows.cells_[0] = header();
  for (size_t i = 1; i < rows.cells_.size(); ++i) {
    const bool bold = rows.marks_[i - 1].bold;
    // A row built short gets empty cells, so every column can be looked at.
    rows.cells_[i].resize(info_.columns.size());
    for (size_t c = 0; c < rows.cells_[i].size(); ++c) {
      tui::TableCell& cell = rows.cells_[i][c];
      if (info_.columns[c].number) cell.align = tui::Align::kRight;
      if (bold) cell.style = kBold;
    }
  }
  SetRows(std::move(rows.cells_));
  values_ = std::move(rows.values_);
  keys_ = std::move(rows.keys_);
  marks_ = std::move(rows.marks_);
  lastOkAt_ = at;
  readAt_ = at;
  summary_ = std::move(summary);
  error_.clear();
  refused_ = false;
  rebuild(selected);
}

void TablePanel::Forget() {
  showRows(NewRows(info_.columns.size(), 0), "", "");
  headline_.clear();
}

void TablePanel::ShowError(const status::Error& error, const std::string& at, bool refused) {
  readAt_ = at;
  error_ = utf8::OneLine(error.message(), utf8::OneLineMode::kJoinWhiteSpace);
  refused_ = refused;
}

std::vector<tui::TableCell> TablePanel::header() const {
  std::vector<tui::TableCell> row;
  row.reserve(info_.columns.size());
  for (size_t c = 0; c < info_.columns.size(); ++c) {
    std::string title = info_.columns[c].title;
    if (info_.sortable && static_cast<int>(c) == sortColumn_) title += descending_ ? "\u25bc" : "\u25b2";
    row.emplace_back(std::move(title), info_.columns[c].number ? tui::Align::kRight : tui::Align::kLeft, kHeader);
  }
  return row;
}

bool TablePanel::keeps(int given, int col, const std::string& needle) const {
  const std::vector<tui::TableCell>& row = GivenRow(given);
  if (col >= 0) return containsFolded(row[static_cast<size_t>(col)].text, needle);
  return std::any_of(row.begin(), row.end(), [&](const tui::TableCell& c) { return containsFolded(c.text, needle); });
}

void TablePanel::rebuild(const std::string& selected) {
  const size_t cols = info_.columns.size();
  const int read = RowsRead();

  // The filter: the rows read that show, by their index in the table.
  std::vector<int> order;
  order.reserve(static_cast<size_t>(read));
  struct Term {
    int col;  // -1: every column
    std::string needle;
  };
  std::vector<Term> terms;
  for (const FilterTerm& t : filter_) {
    int col = -1;
    for (size_t c = 0; c < cols; ++c) {
      if (!t.column.empty() && info_.columns[c].title == t.column) col = static_cast<int>(c);
    }
    terms.push_back({col, folded(t.text)});
  }
  for (int i = 1; i <= read; ++i) {
    if (hideIdle_ && marks_[static_cast<size_t>(i - 1)].idle) continue;
    if (std::all_of(terms.begin(), terms.end(), [&](const Term& t) { return keeps(i, t.col, t.needle); })) {
      order.push_back(i);
    }
  }

  // The sort: the chosen column, ties by the first column in order; in the
  // panel's own order, the rows marked first go before the others (a panel
  // that keeps its rows as built sorts none). What
  // the comparisons need of each row lies side by side, and a text's first
  // eight bytes are compared as one number, so that most comparisons touch
  // neither the cells nor their texts.
  const size_t by = static_cast<size_t>(std::max(sortColumn_, 0));
  const bool number = info_.columns[by].number;
  const bool desc = descending_;
  const bool defaultOrder = sortColumn_ == info_.sortColumn && desc == info_.columns[by].number;
  const bool firstNumber = info_.columns[0].number;
  struct SortKey {
    int64_t value;            // the sort column's value, or its text's first bytes
    const std::string* text;  // the sort column's text
    char first;
  };
  std::vector<SortKey> keys(static_cast<size_t>(read));
  for (int i = 1; i <= read; ++i) {
    SortKey& k = keys[static_cast<size_t>(i - 1)];
    k.text = &GivenRow(i)[by].text;
    k.value = number ? values_[static_cast<size_t>(i - 1) * cols + by] : textPrefix(*k.text);
    k.first = static_cast<char>(defaultOrder ? marks_[static_cast<size_t>(i - 1)].rank : 0);
  }
  auto value = [&](int i, size_t c) { return values_[static_cast<size_t>(i - 1) * cols + c]; };
  auto text = [&](int i, size_t c) -> const std::string& { return GivenRow(i)[c].text; };
  if (sortColumn_ >= 0)
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const SortKey& x = keys[static_cast<size_t>(a - 1)];
      const SortKey& y = keys[static_cast<size_t>(b - 1)];
      if (x.first != y.first) return x.first > y.first;
      if (number) {
        if (x.value != y.value) return desc ? x.value > y.value : x.value < y.value;
      } else if (x.value != y.value) {
        // Unsigned, as the texts' bytes compare.
        const auto p = static_cast<uint64_t>(x.value);
        const auto q = static_cast<uint64_t>(y.value);
        return desc ? p > q : p < q;
      } else if (int k = x.text->compare(*y.text); k != 0) {
        return desc ? k > 0 : k < 0;
      }
      if (by == 0) return false;
      return firstNumber ? value(a, 0) < value(b, 0) : text(a, 0) < text(b, 0);
    });

  // The header's sort mark, and the rows shown.
  SetRow(0, header());
  int keep = Selected();
  SetOrder(std::move(order));
  // The selection stays on the same row when the rows move.
  if (!selected.empty()) {
    for (int row = 1; row < RowCount(); ++row) {
      if (keys_[static_cast<size_t>(GivenIndex(row) - 1)] == selected) {
        keep = row;
        break;
      }
    }
  }
  if (keep >= 0) Select(keep);
}

std::string TablePanel::statusBody() const {
  std::string s = monitor_.StatusStart();
  const std::string waiting = onScreen() ? monitor_.Waiting() : "";
  if (!waiting.empty()) {
    s += "  " + waiting + (lastOkAt_.empty() ? "; no rows yet" : "; rows of " + lastOkAt_);
  } else if (!error_.empty()) {
    if (!lastOkAt_.empty()) s += "  rows of " + lastOkAt_;
    s += "  error at " + readAt_ + ": " + error_;
    const std::string next = monitor_.NextTry();
    if (!next.empty()) s += "  " + next;
  } else if (!readAt_.empty()) {
    s += "  read at " + readAt_ + "  " + summary_;
  }
  // Said on every panel, as no panel is read until then.
  if (monitor_.Held()) s += "  (the server refused the login: r tries again)";
  const database::Rights rights = monitor_.Rights();
  if (info_.showsOthers && rights.known && !rights.readAllStats) {
    s += "  other roles' sessions are hidden: grant pg_monitor to " + flatten(rights.role);
  }
  if (hideIdle_) s += "  idle sessions hidden (i shows them)";
  // Before the filter and the rows in view, as a screen too narrow for
  // every column has little room for the status line either.
  const std::vector<std::string> hidden = HiddenTitles();
  for (size_t i = 0; i < hidden.size(); ++i) s += (i == 0 ? "  columns hidden: " : ", ") + hidden[i];
  if (!filter_.empty()) {
    s += "  filter " + flatten(FilterText()) + ": " + std::to_string(RowsShown()) + " of " +
         std::to_string(RowsRead()) + " rows";
  }
  return s;
}

std::string TablePanel::StatusText() const { return withShownRows(statusBody()); }

std::vector<std::string> TablePanel::HiddenTitles() const {
  std::vector<std::string> titles;
  for (int c : HiddenColumns()) titles.push_back(info_.columns[static_cast<size_t>(c)].title);
  return titles;
}

std::string TablePanel::withShownRows(std::string s) const {
  const int page = PageRows();
  if (page > 0 && RowsShown() > page) {
    const int first = Offset() + 1;
    const int last = std::min(RowsShown(), Offset() + page);
    s += "  rows " + std::to_string(first) + "-" + std::to_string(last) + " of " + std::to_string(RowsShown());
  }
  return s;
}

void TablePanel::Draw(tui::Canvas& canvas) {
  DrawBorder(canvas);
  tui::Rect in = Inner();
  if (in.Empty()) return;
  if (const auto& bar = monitor_.State().tabBar) {
    bar->SetRect({in.x, in.y, in.width, 1});
    bar->Draw(canvas);
  }
  if (in.height < 2) return;

  // The bottom line: the prompt, or a text of up to three lines while at
  // least one row of the table stays in view.
  tui::InputField* prompt = monitor_.Prompt();
  const bool status = prompt == nullptr && monitor_.Question().empty() && monitor_.Notice().empty();
  DetailView* detail = monitor_.Detail();
  tui::TextView shown;
  shown.SetWrap(true);
  shown.SetStyle(status && !(detail ? detail->Failed() : !error_.empty()) ? kPlain : kHeader);
  auto rowsFor = [&](const std::string& text) {
    shown.SetText(text);
    return std::clamp(shown.Rows(in.width), 1, std::max(1, std::min(3, in.height - 3)));
  };
  int bottom = 1;
  if (prompt == nullptr) {
    bottom = rowsFor(!monitor_.Question().empty() ? monitor_.Question()
                     : !monitor_.Notice().empty() ? monitor_.Notice()
                     : status                     ? (detail ? detail->StatusText() : statusBody())
                                                  : std::string());
  }
  // The line under the tab bar, while the table keeps a row besides (the
  // panel's own: not over the detail of a session).
  int top = 1;
  if (!detail && !headline_.empty() && in.height - bottom >= 4) {
    tui::TextView line;
    line.SetText(headline_);
    line.SetRect({in.x, in.y + top, in.width, 1});
    line.Draw(canvas);
    ++top;
  }
  // Under it the chart line, while the table keeps a row besides; it goes
  // first when the screen is short.
  if (!detail && info_.charted && in.height - bottom - top >= 3) {
    canvas.Fill({in.x, in.y + top, in.width, 1}, kPlain);
    int x = in.x;
    for (const Gui::ChartPart& part : monitor_.ChartLine(*this, in.width)) {
      if (x >= in.x + in.width) break;
      tui::Style style = kPlain;
      style.reverse = part.marked;
      x += canvas.Print(x, in.y + top, part.text, style, in.x + in.width - x);
    }
    ++top;
  }
  auto table = [&] { return tui::Rect{in.x, in.y + top, in.width, std::max(0, in.height - top - bottom)}; };
  // The detail of a session, when one is open, takes the table's place.
  auto body = [&] {
    if (detail) {
      detail->Draw(canvas, table());
    } else {
      DrawCells(canvas, table());
    }
  };
  body();
  if (status) {
    // Now the page and the columns in view are known, the status line can
    // say what is out of view.
    const std::string text = detail ? detail->StatusText() : StatusText();
    if (int with = rowsFor(text); with != bottom) {
      bottom = with;
      body();
      shown.SetText(detail ? detail->StatusText() : text);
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

  if (monitor_.HelpShown()) drawHelp(canvas, table());
}

void TablePanel::drawHelp(tui::Canvas& canvas, const tui::Rect& area) {
  tui::TextView help;
  help.SetWrap(true);
  help.SetText(monitor_.HelpText());
  // When the keys don't fit, the last line says which way more of them lie.
  const int rows = help.Rows(area.width);
  const bool scrolls = rows > area.height && area.height >= 2;
  const int page = scrolls ? area.height - 1 : area.height;
  const int offset = monitor_.LayOutHelp(std::max(1, page), std::max(0, rows - page));
  help.SetOffset(offset);
  help.SetRect({area.x, area.y, area.width, page});
  help.Draw(canvas);
  if (!scrolls) return;
  const bool above = offset > 0;
  const bool below = offset < rows - page;
  tui::TextView more;
  more.SetStyle(kHeader);
  more.SetText(above && below ? "more: Up, Down" : above ? "more: Up" : "more: Down");
  more.SetRect({area.x, area.y + page, area.width, 1});
  more.Draw(canvas);
}

}  // namespace gui
