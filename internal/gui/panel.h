// What a panel of the monitor is. A panel declares itself in a file of its
// own (panels.cpp lists them): its name, its tab's title, its columns and
// default order, the statement it reads, how that statement's result becomes
// its rows, what its status line adds, and what it can do (act on sessions,
// keys of its own for `?`). Everything the panels share lives here: the rows
// after the filter and the sort, the header with its sort mark, the status
// line, the bottom line's prompt, questions and notices, and the key help
// over the table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/database/database.h"
#include "internal/model/session.h"
#include "lib/status/status.h"
#include "lib/tui/table.h"

namespace gui {

class Gui;

// A panel of the monitor.
class panel {
 public:
  virtual ~panel() = default;
  // Reads the panel's data again; the screen shows the outcome once the read
  // has ended (a failed read keeps the data read before).
  virtual void entries(Gui& monitor) = 0;
  // The panel's name.
  virtual std::string name() const = 0;
};

// A column of a monitor table.
struct Column {
  std::string title;
  bool number = false;  // right-aligned, never cut, sorted by value
  // On a screen too narrow for every column: 0 never hidden, else hidden
  // the lowest rank first (see tui::Table::SetHideRanks).
  int hideRank = 0;
};

// What a panel declares about itself.
struct PanelInfo {
  std::string name;   // its name in the panel container (and `name`)
  std::string title;  // its tab's label after its number: "Sessions"
  std::vector<Column> columns;
  int sortColumn = 0;           // the column of its own order; -1: the rows as built
  bool sortable = false;        // whether s and S sort it
  bool actsOnSessions = false;  // whether c and k act on its highlighted row
  // Whether it shows other roles' sessions, which a role without the right
  // to see them in full sees hidden (the status line says so).
  bool showsOthers = false;
  // Whether a chart line of the server's sessions over the reads kept is
  // drawn under its tab bar (from the figures of its reads).
  bool charted = false;
  // Its TREND column, filled from its rows' trend values over the reads
  // kept; -1 when it has none.
  int trendColumn = -1;
  // The columns of its statement's result that are the same on every row of
  // a read (the server's clock): the history keeps them once per read.
  std::vector<int> clockColumns;
  // Its own lines for the key help: the keys and what they do.
  std::vector<std::pair<std::string, std::string>> keys;
  // What the key help says of it after the keys, when anything: lines of
  // at most 76 columns, each ended by a line feed but the last.
  std::string help;
};

// How a row stands among the others: where it goes in the panel's own order
// (rows of a higher rank first, then by the order's column), whether it is
// shown in bold (a blocked session), and whether it is idle (`i` hides
// those on a panel that has it).
struct RowMarks {
  int rank = 0;
  bool bold = false;
  bool idle = false;
};

// The rows of one read, as a panel builds them for its table: one cell per
// column in each, with the value a number column sorts the cell by; and for
// each row, what it stands for (its key, so the selection stays on it) and
// its marks. Built in place, so a read of many rows costs no copies.
class PanelRows {
 public:
  // Room for `rows` rows of `columns` cells.
  PanelRows(size_t columns, size_t rows);

  // Starts the next row.
  void add(std::string key, RowMarks marks = {});
  // The next cell of the row: its text, the value it sorts by, and the
  // text's width in cells when known (-1: measured).
  void cell(std::string text, int64_t value = 0, int width = -1);

  size_t size() const { return keys_.size(); }
  // Each row's key, in the rows' order.
  const std::vector<std::string>& Keys() const { return keys_; }

 private:
  friend class TablePanel;
  size_t columns_;
  std::vector<std::vector<tui::TableCell>> cells_;  // after a place for the header
  std::vector<int64_t> values_;                     // row after row, one per column
  std::vector<std::string> keys_;
  std::vector<RowMarks> marks_;
};

// A result made of texts in memory (nullopt: null), for a panel that makes
// its own rows' result rather than reading one statement.
class TableResult : public database::Result {
 public:
  using Cell = std::optional<std::string>;
  TableResult(std::vector<std::vector<Cell>> rows, int columns) : rows_(std::move(rows)), columns_(columns) {}
  int Rows() const override { return static_cast<int>(rows_.size()); }
  int Columns() const override { return columns_; }
  bool Null(int row, int col) const override {
    const auto& r = rows_[static_cast<size_t>(row)];
    return static_cast<size_t>(col) >= r.size() || !r[static_cast<size_t>(col)];
  }
  std::string_view Text(int row, int col) const override {
    return Null(row, col) ? std::string_view()
                          : std::string_view(*rows_[static_cast<size_t>(row)][static_cast<size_t>(col)]);
  }

 private:
  std::vector<std::vector<Cell>> rows_;
  int columns_;
};

// The server's sessions at a glance, for the line under the tab bar.
struct ServerCounts {
  int64_t connections = 0;     // client connections
  int64_t maxConnections = 0;  // max_connections
  int64_t active = 0;
  int64_t idle = 0;
  int64_t idleInTransaction = 0;
  int64_t waiting = 0;  // waiting for a lock
  int64_t hidden = 0;   // sessions whose state the role may not see
};

// "27/100 connections · 23 active · 2 idle · 2 idle in tx · 21 waiting",
// and "· 4 hidden" when the role may not see some sessions' states.
std::string Headline(const ServerCounts& counts);

// A read shaped for its panel: its rows, what the status line says of it
// ("17 sessions"), and the line under the tab bar (none when empty); a
// panel that keeps more of a read derives its own.
struct Shaped {
  virtual ~Shaped() = default;
  explicit Shaped(PanelRows r) : rows(std::move(r)) {}
  PanelRows rows;
  std::string summary;
  std::string headline;
  // What the chart line draws of the read: its sessions, active sessions
  // and sessions waiting on a lock (a panel with a chart line gives them).
  std::vector<double> figures;
  // For a panel with a TREND column: each row's value to trend (its
  // sessions), in the rows' order.
  std::vector<double> trends;
};

// Makes a read's result into the panel's rows, or says why it can't. It runs
// on the loop thread when the result is in, after the monitor may have
// moved on, so it holds only values (never the panel).
using Shaper = std::function<status::Result<std::unique_ptr<Shaped>>(const database::Result&)>;

// A panel that shows a table: the columns, the rows after the filter and the
// sort, and the status line. The rows come from the panel's reads; the
// filter and the sort are the user's.
class TablePanel : public tui::Table, public panel {
 public:
  // One term of the filter: the column it looks at (a column title; empty
  // for every column) and the text a kept row's cell contains, ignoring
  // case. A row is kept when every term holds.
  struct FilterTerm {
    std::string column;
    std::string text;
    friend bool operator==(const FilterTerm&, const FilterTerm&) = default;
  };

  const PanelInfo& Info() const { return info_; }
  std::string name() const override { return info_.name; }

  // Asks for a read of this panel at once.
  void entries(Gui& monitor) override;

  // The statement this panel reads, on a server of `version`
  // (PQserverVersion's form; 0 while unknown).
  virtual database::Statement Statement(int version) const = 0;
  // What makes its result into rows.
  virtual Shaper MakeShaper() const = 0;
  // Puts a shaped read on screen (a panel that keeps more of it takes that
  // first).
  virtual void Show(std::unique_ptr<Shaped> read, const std::string& at);

  // Whether the panel reads for itself rather than by one statement on the
  // monitor's source (the servers panel, which reads every server of the
  // fleet): the monitor then asks it for its rows at each refresh instead.
  virtual bool ReadsItself() const { return false; }
  // For such a panel: starts its own reads, without waiting for any, and
  // gives at once a result of what they gave so far, which its Shaper makes
  // into rows (and the monitor's history keeps, as any panel's read).
  virtual status::Result<std::unique_ptr<database::Result>> ReadOwn() {
    return status::Error::Fail("the panel reads by its statement");
  }
  // Forgets the rows read and the last read's outcome, as before the first
  // read (the monitor moved to another server).
  void Forget();
  // Notes a failed read: the rows stay, the status line shows the error.
  void ShowError(const status::Error& error, const std::string& at, bool refused);

  // The session of the highlighted row, as far as acting on it needs, for a
  // panel that acts on sessions; nothing otherwise or when no row is
  // highlighted.
  virtual std::optional<model::Activity> Selection() const { return std::nullopt; }
  // What c and k say when Selection gives nothing.
  virtual std::string NoSelection() const { return "no session is highlighted"; }

  // A key of the panel's own (see PanelInfo::keys): true when it used it.
  virtual bool OwnKey(const tui::Key& key) {
    (void)key;
    return false;
  }

  // Writes the text of the cell of the row read at `given` (the table's row
  // index) in column `col` (a TREND column's sparkline, say).
  void SetCell(int given, int col, std::string text, int width);
  // The key of the row read at `given`.
  const std::string& KeyOf(int given) const { return keys_[static_cast<size_t>(given - 1)]; }

  // Hides the rows marked idle, or shows them again.
  void HideIdle(bool hide);
  bool IdleHidden() const { return hideIdle_; }

  // Applies a filter as typed at the prompt: terms parted by blanks, each
  // "COLUMN=text" (COLUMN a column title in any case, blanks in it and
  // around the = allowed) or a plain text for any column; nothing clears the
  // filter. A text in quotes ("..." or '...') is the text between them,
  // blanks and all. Refused, leaving the filter as it was, when a COLUMN
  // names no column.
  status::Error SetFilter(std::string_view typed);
  // The filter's terms (none: no filter).
  const std::vector<FilterTerm>& Filter() const { return filter_; }
  // The filter as the prompt shows it again ("USER=app DATABASE=bench",
  // "app" or ""), which SetFilter reads as the same filter: a text that holds
  // a blank or an =, or looks quoted, is put in double quotes.
  std::string FilterText() const;

  // Whether s and S sort this panel; the next column (numbers most first,
  // texts in order) and the other direction.
  bool Sortable() const { return info_.sortable; }
  void NextSort();
  void ReverseSort();

  // The rows read last, before the filter (header not counted), and shown.
  int RowsRead() const { return static_cast<int>(keys_.size()); }
  int RowsShown() const { return RowCount() - 1; }
  // The key of the highlighted row; empty when there is none.
  std::string SelectedKey() const;
  // The value that the cell of the row read at `given` (the table's row
  // index) in column `col` sorts by.
  int64_t Value(int given, int col) const {
    return values_[static_cast<size_t>(given - 1) * info_.columns.size() + static_cast<size_t>(col)];
  }
  // Whether the last read failed because the server refused the login.
  bool Refused() const { return refused_; }
  // The last read's error, on one line; empty after a success.
  const std::string& Error() const { return error_; }

  // The status line as last drawn (as composed when not drawn yet).
  std::string StatusText() const;
  // The titles of the columns the last draw hid, from left to right.
  std::vector<std::string> HiddenTitles() const;

  // The frame, the tab bar on the first line inside it, the rows, and the
  // status line (or the prompt, a question, a notice) at the bottom.
  void Draw(tui::Canvas& canvas) override;

 protected:
  TablePanel(Gui& monitor, PanelInfo info);

  // Room for `rows` rows of a read of a panel of `columns` columns.
  static PanelRows NewRows(size_t columns, size_t rows) { return PanelRows(columns, rows); }

  // Puts the rows of a successful read on screen and notes its time and
  // summary ("17 sessions").
  void showRows(PanelRows rows, const std::string& at, std::string summary);

  Gui& monitor_;

 private:
  // Whether this panel is the one on screen.
  bool onScreen() const;
  // Applies the filter and the sort to the rows read, keeping the selection
  // on the row whose key is `selected`.
  void rebuild(const std::string& selected);
  // The header row, the sort's column marked.
  std::vector<tui::TableCell> header() const;
  // Whether the row read at `given` (the table's row index) holds `needle`
  // (folded) in column `col` (any column when < 0).
  bool keeps(int given, int col, const std::string& needle) const;
  // The key help over `area`, scrolled as the monitor's keys left it.
  void drawHelp(tui::Canvas& canvas, const tui::Rect& area);
  // The status line without the rows in view; it names the columns hidden
  // at the last draw.
  std::string statusBody() const;
  // `body` with the rows shown at the last draw, when they don't all fit.
  std::string withShownRows(std::string body) const;

  const PanelInfo info_;
  // The rows read last are the table's rows as given, after the header; the
  // filter and the sort only choose which of them show in what order, so
  // their texts are never copied. Beside them, for each row read: the values
  // its cells sort by (row after row, one per column), its key, and whether
  // it goes first in the default order.
  std::vector<int64_t> values_;
  std::vector<std::string> keys_;
  std::vector<RowMarks> marks_;
  std::vector<FilterTerm> filter_;
  bool hideIdle_ = false;
  std::string headline_;  // the line under the tab bar, from the last read
  int sortColumn_;
  bool descending_ = true;
  std::string lastOkAt_;  // when the rows on screen were read
  std::string summary_;   // what the last successful read said
  std::string readAt_;    // when the last read ended
  std::string error_;     // the last read's error, on one line; empty after a success
  bool refused_ = false;  // the last read's login was refused by the server
};

// The monitor's panels, in the order of their tabs: the one list that the
// tab bar, the number keys, the key help and the benchmark read.
std::vector<std::shared_ptr<TablePanel>> MakePanels(Gui& monitor);

}  // namespace gui
