// The full-screen session monitor: three framed panels on one server, the
// panel on screen re-read every two seconds until the user presses Ctrl+C.
//
//   1 ActiveSessions  how many sessions each database user holds
//   2 Sessions        every session: state, wait, blockers, time, query
//   3 Databases       each database's sessions by state, and the server's
//                     connection headroom
//
// Inside the frame: the tab bar (the panel on screen highlighted), the
// panel's table, and a status line with the host, the database and either
// the time of the last read with its summary, or the last read's error (the
// rows read before stay on screen), then the columns a narrow screen hides. The keys are listed by `?` on screen and
// in kHelpText.
//
// Threads: Start runs the event loop on the calling thread, which alone
// decides when to read. Beside it one worker thread runs the reads and the
// actions on the database handle, one at a time, and hands each outcome back
// to the loop thread. A read still running when the monitor ends is
// abandoned, never waited for.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/database/database.h"
#include "internal/gui/clock.h"
#include "internal/gui/worker.h"
#include "internal/model/session.h"
#include "lib/status/status.h"
#include "lib/tui/application.h"
#include "lib/tui/field.h"
#include "lib/tui/panels.h"
#include "lib/tui/table.h"
#include "lib/tui/text_view.h"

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

// The monitor's own list of its panels.
struct panels {
  int currentPanel = 0;  // the panel on screen
  std::vector<std::shared_ptr<gui::panel>> panel;
};

// Data read for the panels: the latest successful read of each. The
// sessions panel's read goes into its table as it is read (it can be large):
// the panel keeps what it needs to act on a session.
struct resources {
  model::Sessions ActSess;           // the per-user summary
  model::DatabaseSummary Databases;  // each database, and the headroom
};

// The monitor's state.
struct state {
  gui::panels panels;
  std::shared_ptr<tui::TextView> tabBar;
  gui::resources resources;
};

// The outcome of one read, with the local time it ended at.
template <typename T>
struct Outcome {
  status::Result<T> rows;
  std::string at;        // HH:MM:SS
  bool refused = false;  // the read failed because the server refused the login
};

// How a read ended, as the monitor's refreshes need to know it: its error
// (ok after a success) and whether the server refused the login.
struct readEnd {
  status::Error error;
  bool refused = false;
};
using Read = Outcome<model::Sessions>;

// A column of a monitor table.
struct column {
  std::string title;
  bool number = false;  // right-aligned, never cut, sorted by value
  // On a screen too narrow for every column: 0 never hidden, else hidden
  // the lowest rank first (see tui::Table::SetHideRanks).
  int hideRank = 0;
};

// The rows of one read, as a panel builds them for its table: one cell per
// column in each, with the value a number column sorts the cell by; and for
// each row, what it stands for (its key, so the selection stays on it) and
// whether it goes before the others in the default order (a blocked
// session). Built in place, so a read of many rows costs no copies.
class rowsRead {
 public:
  // Room for `rows` rows of `columns` cells.
  rowsRead(size_t columns, size_t rows);

  // Starts the next row.
  void add(std::string key, bool first = false);
  // The next cell of the row: its text, the value it sorts by, and the
  // text's width in cells when known (-1: measured).
  void cell(std::string text, int64_t value = 0, int width = -1);

  size_t size() const { return keys_.size(); }

 private:
  friend class tablePanel;
  size_t columns_;
  std::vector<std::vector<tui::TableCell>> cells_;  // after a place for the header
  std::vector<int64_t> values_;                     // row after row, one per column
  std::vector<std::string> keys_;
  std::vector<char> first_;
};

// What a table panel shows and how: the columns, the rows after the filter
// and the sort, and the status line. The rows come from the panel's reads;
// the filter and the sort are the user's.
class tablePanel : public tui::Table, public panel {
 public:
  // The filter: the column it looks at (a column title; empty for every
  // column) and the text a kept row's cell contains, ignoring case (empty:
  // no filter).
  std::string filterCol;
  std::string filterTerm;

  // Asks for a read of this panel at once.
  void entries(Gui& monitor) override;

  // The read this panel makes, to run on the worker thread; what it gives
  // back shows the outcome on the loop thread.
  virtual worker::Job readJob() = 0;

  // Applies a filter as typed at the prompt: "COLUMN=text" (COLUMN a column
  // title in any case), a plain text for any column, or nothing to clear it.
  // The blanks around COLUMN and around the text don't count; a text in
  // quotes ("..." or '...') is the text between them, blanks and all.
  // Refused, leaving the filter as it was, when COLUMN names no column.
  status::Error SetFilter(std::string_view term);
  // The filter as the prompt shows it again ("USER=app", "app" or ""),
  // which SetFilter reads as the same filter: a text that begins or ends
  // with a blank, or looks quoted, is put in double quotes.
  std::string FilterText() const;

  // Whether s and S sort this panel; the next column (numbers most first,
  // texts in order) and the other direction.
  bool Sortable() const { return sortable_; }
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
    return values_[static_cast<size_t>(given - 1) * columns_.size() + static_cast<size_t>(col)];
  }
  // Whether the last read failed because the server refused the login.
  bool Refused() const { return refused_; }

  // The status line as last drawn (as composed when not drawn yet).
  std::string StatusText() const;
  // The titles of the columns the last draw hid, from left to right.
  std::vector<std::string> HiddenTitles() const;

  // The frame, the tab bar on the first line inside it, the rows, and the
  // status line (or the prompt, a question, a notice) at the bottom.
  void Draw(tui::Canvas& canvas) override;

 protected:
  tablePanel(Gui& monitor, std::vector<column> columns, int sortColumn, bool sortable);

  // Room for `rows` rows of a read of this panel.
  rowsRead newRows(size_t rows) const { return rowsRead(columns_.size(), rows); }

  // A job that runs `read` on the worker thread and there makes the
  // outcome ready with `prepare` (which may touch only what never changes
  // once the panel is made); back on the loop thread, it hands what
  // `prepare` gave to `show` (not while the monitor is paused) and tells the
  // monitor that the read is back.
  template <typename T, typename Prepare, typename Show>
  worker::Job readJobOf(status::Result<T> (database::Database::*read)(), Prepare prepare, Show show) {
    return [this, read, prepare, show](database::Database& db) -> worker::Apply {
      Outcome<T> outcome{(db.*read)(), clockNow()};
      readEnd end;
      if (!outcome.rows.ok()) {
        end.error = outcome.rows.error();
        end.refused = outcome.refused = db.Refused(end.error);
      }
      return [this, show, end = std::move(end), ready = prepare(std::move(outcome))]() mutable {
        if (accepting()) show(std::move(ready));
        readBack(end);
      };
    };
  }
  // The same with the outcome handed to `show` as it was read.
  template <typename T, typename Show>
  worker::Job readJobOf(status::Result<T> (database::Database::*read)(), Show show) {
    return readJobOf(read, [](Outcome<T> outcome) { return outcome; }, std::move(show));
  }

  // The monitor's data, for the panels to keep what they read.
  gui::resources& resources();
  const gui::resources& resources() const;

  // Puts the rows of a successful read on screen and notes its time and
  // summary ("17 sessions").
  void showRows(rowsRead rows, const std::string& at, std::string summary);
  // Notes a failed read: the rows stay, the status line shows the error.
  void showError(const status::Error& error, const std::string& at, bool refused);

  Gui& monitor_;

 private:
  bool accepting() const;
  void readBack(const readEnd& end);
  // Whether this panel is the one on screen.
  bool onScreen() const;
  // Applies the filter and the sort to the rows read, keeping the selection
  // on the row whose key is `selected`.
  void rebuild(const std::string& selected);
  // The header row, the sort's column marked.
  std::vector<tui::TableCell> header() const;
  // Whether the row read at `given` (the table's row index) passes the
  // filter `needle` (folded) in column `col` (any column when < 0).
  bool keeps(int given, int col, const std::string& needle) const;
  // The key help over `area`, scrolled as the monitor's keys left it.
  void drawHelp(tui::Canvas& canvas, const tui::Rect& area);
  // The status line without the rows in view; it names the columns hidden
  // at the last draw.
  std::string statusBody() const;
  // `body` with the rows shown at the last draw, when they don't all fit.
  std::string withShownRows(std::string body) const;

  const std::vector<column> columns_;  // fixed once made: the worker thread reads them too
  // The rows read last are the table's rows as given, after the header; the
  // filter and the sort only choose which of them show in what order, so
  // their texts are never copied. Beside them, for each row read: the values
  // its cells sort by (row after row, one per column), its key, and whether
  // it goes first in the default order.
  std::vector<int64_t> values_;
  std::vector<std::string> keys_;
  std::vector<char> first_;
  int sortColumn_;
  bool descending_ = true;
  const int defaultColumn_;
  bool sortable_;
  std::string lastOkAt_;  // when the rows on screen were read
  std::string summary_;   // what the last successful read said
  std::string readAt_;    // when the last read ended
  std::string error_;     // the last read's error, on one line; empty after a success
  bool refused_ = false;  // the last read's login was refused by the server
  std::string status_;    // the status line as drawn
};

// The active-sessions panel: the table of users and their session counts.
class activeSessions : public tablePanel {
 public:
  explicit activeSessions(Gui& monitor);

  // "activeSessions".
  std::string name() const override;
  worker::Job readJob() override;

  // Applies a read: on success its rows become the monitor's summary and the
  // table's rows; on failure both stay and the status line shows the error.
  void showRead(Gui& monitor, Read read);
};

// Makes the active-sessions panel and reads the summary once (on the calling
// thread); a failed read leaves the summary empty and shows the error.
std::shared_ptr<activeSessions> newSessions(Gui& monitor);

// The sessions panel: one row per session.
class sessionsPanel : public tablePanel {
 public:
  explicit sessionsPanel(Gui& monitor);
  // "sessions".
  std::string name() const override;
  worker::Job readJob() override;

  // A read made ready for the table: its rows built, their texts moved in
  // (not copied), flattened and measured; or its error.
  // What acting on a session needs beyond the table's cells: the user as
  // the server gave it, when the backend began, and its type when it is not
  // a client backend.
  struct actionTarget {
    std::optional<int64_t> backendStart;
    std::string username;
    std::string backendType;  // empty for a client backend
  };
  struct preparedRead {
    std::string at;
    status::Error error;
    bool refused = false;
    std::optional<rowsRead> rows;
    std::vector<actionTarget> targets;  // one per row, in the rows' order
    int self = 0;  // the monitor's own session among the rows, or 0
  };
  // Makes a read ready; it touches nothing of the panel but its columns, so
  // the worker thread does it, leaving the loop thread only the rows to take.
  preparedRead Prepare(Outcome<std::vector<model::Activity>> read) const;
  // Applies a read made ready: its rows become the table's; on failure the
  // rows stay and the status line shows the error.
  void ShowPrepared(preparedRead read);
  // Both, on the calling thread.
  void showRead(Outcome<std::vector<model::Activity>> read) { ShowPrepared(Prepare(std::move(read))); }

  // The session of the highlighted row, as far as acting on it needs: its
  // process id, backend start and type, whether it is the monitor's own,
  // its user as the server gave it and its database as the table shows it.
  // Nothing when no row is highlighted.
  std::optional<model::Activity> Selection() const;

 private:
  std::vector<actionTarget> targets_;  // for each row read, by its index
  // The monitor's own session among the rows read (the table's row index as
  // given), or 0.
  int self_ = 0;
};

// The databases panel: one row per database, and the server's headroom.
class databasesPanel : public tablePanel {
 public:
  explicit databasesPanel(Gui& monitor);
  // "databases".
  std::string name() const override;
  worker::Job readJob() override;
  void showRead(Outcome<model::DatabaseSummary> read);
};

// The monitor's keys, one per line, as `?` shows them.
extern const char* const kHelpText;

class Gui {
 public:
  // A monitor on `db`; draws nothing, leaves the terminal alone and doesn't
  // contact the server.
  static std::unique_ptr<Gui> New(std::shared_ptr<database::Database> db);

  ~Gui();
  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;

  // Builds the screen (reading the summary once, before the terminal is taken
  // over, with what is typed meanwhile neither shown nor kept), then runs
  // the monitor until Ctrl+C or Stop: ok then. Fails with the toolkit's
  // error, the terminal untouched, when the terminal can't be taken over.
  status::Error Start();

  // Ends a running monitor (from any thread); does nothing when it isn't running.
  void Stop();

  const gui::state& State() const { return state; }

  // A key the monitor takes before the panel's table (the loop thread calls
  // it for every key): true when it used the key. Ctrl+C and Ctrl+Z are never
  // used, so they end and suspend the monitor whatever it shows.
  bool HandleKey(const tui::Key& key);

  // Goes to panel `index` (wrapping round), which is read at once.
  void ShowPanel(int index);

  // The host and database the status lines name, flattened (see flatten).
  std::string Where() const;

  // The handle the monitor reads from.
  database::Database& Handle() { return *db; }

  // What the bottom line shows instead of the status line, when anything:
  // the filter prompt, a question waiting for y or n, or a notice (the
  // outcome of an action, a refused filter) until the next key.
  tui::InputField* Prompt() { return prompting_ ? &prompt_ : nullptr; }
  const std::string& Question() const { return question_; }
  const std::string& Notice() const { return notice_; }
  bool HelpShown() const { return help_; }
  // The rows of the key help scrolled out of view at the top.
  int HelpOffset() const { return helpOffset_; }

  // The monitor-wide part of a status line: "paused since T" while paused,
  // and "waiting for the server for N s" while a read has run longer than a
  // refresh; empty otherwise.
  std::string Paused() const;
  std::string Waiting() const;
  // Whether the server refused the login, so the monitor waits for r.
  bool Held() const { return held_; }
  // When the next read is tried after failures that back off ("next try at
  // HH:MM:SS"); empty otherwise.
  std::string NextTry() const;
  // Whether the connection is encrypted.
  bool Encrypted() const { return db->Encrypted(); }

 private:
  friend class tablePanel;

  using Clock = std::chrono::steady_clock;

  explicit Gui(std::shared_ptr<database::Database> db);
  void initPanels();
  tablePanel& current();
  // Reads the current panel at once, or as soon as the read under way is back.
  void requestRead();
  // Makes the read of the current panel the worker's standing read, first
  // run at `at`, unless a read is out, the monitor is paused or waits for r.
  void readAt(Clock::time_point at);
  // Stops the refreshes; reading_ stays while a run is under way.
  void withdraw();
  // Whether a read's rows may change the screen (not while paused).
  bool accepting() const;
  // Called on the loop thread when a read is back.
  void readDone(const readEnd& end);
  // The timer that shows the wait once a read runs past a refresh: armed
  // for `at`, then every second while the read is out.
  void armWait(Clock::time_point at);
  void stopWait();
  void onWait();
  // Frees the rows a table had: a large read's on the worker thread, between
  // reads, as freeing them takes the loop thread milliseconds.
  void dispose(std::vector<std::vector<tui::TableCell>> rows);
  void togglePause();
  // Scrolls the key help for Up, Down, Page Up, Page Down, Home and End:
  // true when the key is one of them.
  bool scrollHelp(const tui::Key& key);
  void ask(bool end);
  void act();
  void redraw();

  std::unique_ptr<tui::Application> app;
  std::shared_ptr<tui::Panels> panels;
  gui::state state;
  std::shared_ptr<database::Database> db;
  worker worker_;

  // Loop-thread state.
  bool running_ = false;
  bool reading_ = false;         // refreshes run, or the last run of stopped ones is out
  bool standing_ = false;        // the worker repeats the current panel's read
  Clock::time_point readSince_;  // when the run under way began, or the next is due
  bool readAgain_ = false;       // read the current panel as soon as it is back
  bool paused_ = false;
  std::string pausedAt_;
  bool held_ = false;  // the server refused the login
  status::Error lastFailure_;     // the last read's error; ok after a success
  Clock::duration retryDelay_{};  // the wait before the next try while backing off
  std::string nextTryAt_;         // when that try is due, as HH:MM:SS
  uint64_t waitTimer_ = 0;  // the wait timer's id; 0 when none is armed
  bool prompting_ = false;
  tui::InputField prompt_;
  std::string question_;
  std::optional<model::Activity> target_;  // what the question is about
  bool ending_ = false;                     // the question is to end the session
  std::string notice_;
  bool help_ = false;
  // The key help's scrolling: the rows above the view, and, as the last
  // draw found them, the rows of a page and the largest offset.
  int helpOffset_ = 0;
  int helpPage_ = 1;
  int helpLast_ = 0;
};

}  // namespace gui
