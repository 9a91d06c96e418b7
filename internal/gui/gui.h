// The full-screen session monitor: framed panels on one server (panels.cpp
// lists them), the panel on screen re-read every two seconds until the user
// presses Ctrl+C.
//
// Inside the frame: the tab bar (the panel on screen highlighted), the
// panel's table, and a status line with the host, the database and either
// the time of the last read with its summary, or the last read's error (the
// rows read before stay on screen), then the columns a narrow screen hides.
// The keys are listed by `?` on screen (HelpText). Enter on a row that is a
// session opens its detail over the panel (detail.h), which is then read
// instead of the panel until Escape or Enter closes it.
//
// Everything runs on the thread that calls Start. The first read is made
// before the screen is taken over, blocking; from then on the screen's event
// loop also waits on the server's connection, so that a read is sent and its
// answer taken without blocking the keys, however slow the server. When the
// monitor ends, a read still out is abandoned, never waited for, and its
// answer, should it come, reaches nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/database/database.h"
#include "internal/gui/history.h"
#include "internal/gui/panel.h"
#include "internal/model/host_details.h"
#include "internal/model/session.h"
#include "lib/chart/chart.h"
#include "lib/status/status.h"
#include "lib/tui/application.h"
#include "lib/tui/field.h"
#include "lib/tui/panels.h"
#include "lib/tui/text_view.h"

namespace gui {

class DetailView;

// The monitor's own list of its panels.
struct panels {
  int currentPanel = 0;  // the panel on screen
  std::vector<std::shared_ptr<gui::panel>> panel;
};

// Data read for the panels: the latest successful read of the first and the
// third. The sessions panel's read goes into its table as it is read (it can
// be large): the panel keeps what it needs to act on a session.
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

class Gui {
 public:
  // A monitor on `db`; draws nothing, leaves the terminal alone and doesn't
  // contact the server.
  static std::unique_ptr<Gui> New(std::shared_ptr<database::Source> db);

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
  gui::resources& Resources() { return state.resources; }

  // A key the monitor takes before the panel's table (the loop thread calls
  // it for every key): true when it used the key. Ctrl+C and Ctrl+Z are never
  // used, so they end and suspend the monitor whatever it shows.
  bool HandleKey(const tui::Key& key);

  // Goes to panel `index` (wrapping round), which is read at once.
  void ShowPanel(int index);
  // Whether `p` is the panel on screen.
  bool OnScreen(const TablePanel& p) const;

  // Reads the panel on screen at once, or as soon as the read under way is
  // back.
  void requestRead();

  // The host and database the status lines name, made visible.
  std::string Where() const;
  // How a status line starts: Where(), then what holds for the whole
  // monitor: "TLS", the pause or the moment in the past on screen, and a
  // refresh period other than 2 s.
  std::string StatusStart() const;

  // The source the monitor reads from.
  database::Source& Handle() { return *db; }

  // Moves the monitor to the server of `profile` (named `name` in the hosts
  // directory), as `load` opens it on one: a handle made from it alone takes
  // the place of the source (a read out on the old one is abandoned, its
  // connection closed with it), the rows of the old server go, and the first
  // panel is shown and read. Fails, leaving the monitor as it was, when no
  // handle can be made.
  status::Error MoveTo(const std::string& name, const model::HostDetails& profile);

  // For the panels that read for themselves: the loop the monitor runs on,
  // the refresh period, whether the screen is live, a redraw, and a
  // notice on the bottom line until the next key.
  loop::Loop& Events() { return *app; }
  std::chrono::milliseconds RefreshPeriod() const { return period_; }
  // Shows what such a panel has heard since its last read, when live: a
  // read's rows are kept in the history at each refresh, these are not.
  void ShowBetweenReads(TablePanel& p, const database::Result& result);
  void RequestRedraw() { redraw(); }
  void SetNotice(std::string text) { notice_ = std::move(text); }

  // What the bottom line shows instead of the status line, when anything:
  // the filter prompt, a question waiting for y or n, or a notice (the
  // outcome of an action, a refused filter) until the next key.
  tui::InputField* Prompt() { return prompting_ ? &prompt_ : nullptr; }
  const std::string& Question() const { return question_; }
  const std::string& Notice() const { return notice_; }
  bool HelpShown() const { return help_; }
  // The monitor's keys, one per line, as `?` shows them: the panels' own
  // among them.
  const std::string& HelpText() const { return helpText_; }
  // The rows of the key help scrolled out of view at the top.
  int HelpOffset() const { return helpOffset_; }
  // What a draw of the key help found: the rows of a page and the largest
  // offset; gives the offset to draw, kept within them.
  int LayOutHelp(int page, int last);

  // The monitor-wide part of a status line: "paused since T" while paused,
  // "history HH:MM:SS (N s ago)" while an earlier read is on screen, with
  // the keys that go on, and "waiting for the server for N s" while a read
  // has run longer than a refresh; empty otherwise.
  std::string Paused() const;
  // Whether the rows on screen are the latest read's (not paused, not
  // stepped back).
  bool Live() const { return !past_; }
  // Whether the read on screen is the panel's latest (live, or paused
  // before any read came after: the rows on screen may still be acted on).
  bool onLatest();

  // The chart line of panel `p` in `width` cells: its sessions, active and
  // waiting sessions over the reads kept, each a sparkline with the value
  // on screen, and the span they cover; the parts drawn in reverse mark the
  // moment on screen when stepping back. Empty when the panel has none.
  struct ChartPart {
    std::string text;
    bool marked = false;
  };
  std::vector<ChartPart> ChartLine(const TablePanel& p, int width) const;
  std::string Waiting() const;
  // "every N s" while the refresh period is not the default; empty otherwise.
  std::string Period() const;
  // Whether the server refused the login, so the monitor waits for r.
  bool Held() const { return held_; }
  // When the next read is tried after failures that back off ("next try at
  // HH:MM:SS"); empty otherwise.
  std::string NextTry() const;
  // Whether the connection is encrypted.
  bool Encrypted() const { return db->Encrypted(); }
  // What the monitor's role may see and do.
  database::Rights Rights() const { return db->Rights(); }

  // The detail of a session open over the panel on screen (Enter on a row
  // that is a session); null when none is.
  DetailView* Detail() const { return detail_.get(); }
  // What y in the detail hands the escape sequence that puts its query on
  // the terminal's clipboard: by default, written to the terminal straight,
  // not drawn.
  void SetClipboardWriter(std::function<status::Error(std::string_view)> writer) { clipboard_ = std::move(writer); }

 private:
  using Clock = std::chrono::steady_clock;
  // What the source's and the loop's handlers reach the monitor through:
  // null once it has ended.
  struct Link {
    Gui* monitor;
  };

  explicit Gui(std::shared_ptr<database::Source> db);
  void initPanels();
  // Lets the panels go before the loop does.
  void releasePanels();
  TablePanel& current();
  TablePanel& panelAt(int index);
  // A handler for the loop that does nothing once the monitor has ended.
  template <typename F>
  auto guarded(F fn);
  // Sends the read of the panel on screen, unless one is out, the monitor
  // is paused or waits for r.
  void readNow();
  // The panel on screen reads for itself: its rows at once, and the next
  // refresh a period later.
  void readOwn(TablePanel& p);
  // Whether the panel on screen reads for itself (with no detail open).
  bool readsOwn() const;
  // A read of panel `index` is back, or, when `view` isn't 0, of the detail
  // view opened as `view` over it.
  void readBack(int index, uint64_t view, const Shaper& shaper, database::Outcome outcome);
  void cancelRefresh();
  // The timer that shows the wait once a read runs past a refresh: armed
  // for `at`, then every second while the read is out.
  void armWait(Clock::time_point at);
  void stopWait();
  void togglePause();
  // Halves or doubles the refresh period, within its bounds.
  void changePeriod(bool faster);
  // Scrolls the key help for Up, Down, Page Up, Page Down, Home and End:
  // true when the key is one of them.
  bool scrollHelp(const tui::Key& key);
  void ask(bool end);
  void act();
  // A record in the event log about an action on `target`.
  void logAction(const std::string& what, const model::Activity& target, std::map<std::string, std::string> more,
                 const std::string& level = "info");
  // Notes in the event log when the monitor loses the server, and when it
  // reaches it again.
  void noteConnection(const status::Error& error);
  void redraw();
  // The detail view: opened on the highlighted session (when the panel has
  // one), closed back to the panel, its keys (true when used; false for the
  // keys the monitor handles as on a panel), a read of it shown, and y.
  bool openDetail();
  void closeDetail();
  bool detailKey(const tui::Key& key);
  void showDetail(uint64_t view, std::unique_ptr<Shaped> shaped, const status::Error& error, const std::string& at);
  void copyQuery();
  // The number of the detail view open now; 0 when none is.
  uint64_t openView() const { return detail_ ? detailNumber_ : 0; }

  // The history: a read kept (with its rows' trend values), the record of
  // order `order` of the panel on screen shown in its place (a read shaped
  // again, a failure or a gap said), stepping back and on (by one read, or
  // by a minute), and going back to the latest.
  void keep(TablePanel& p, const database::Result& result, const Shaped& shaped);
  void showRecord(const Record& record);
  // Shows the panel on screen's record nearest to the moment on screen, and
  // makes it the one on screen; nothing when the panel has none (yet).
  void showNearest();
  void step(bool back, bool minute);
  void goLive();
  // The TREND column of `p` drawn from the reads kept up to `upTo` (the
  // latest when none).
  void fillTrends(TablePanel& p, std::optional<uint64_t> upTo);

  std::unique_ptr<tui::Application> app;
  std::shared_ptr<tui::Panels> panels;
  gui::state state;
  std::shared_ptr<database::Source> db;
  std::shared_ptr<Link> link_;
  std::string helpText_;

  // Loop-thread state.
  bool running_ = false;
  bool reading_ = false;                    // a read is out
  Clock::time_point readSince_;             // when the read out was sent
  bool readAgain_ = false;                  // read the panel on screen as soon as it is back
  uint64_t refresh_ = 0;                    // the next refresh's timer; 0 when none is set
  std::chrono::milliseconds period_{2000};  // the refresh period
  uint64_t waitTimer_ = 0;                  // the wait timer's id; 0 when none is armed
  bool paused_ = false;
  std::string pausedAt_;
  bool held_ = false;             // the server refused the login
  bool failing_ = false;          // the last read failed
  status::Error lastFailure_;     // the last read's error; ok after a success
  Clock::duration retryDelay_{};  // the wait before the next try while backing off
  std::string nextTryAt_;         // when that try is due, as HH:MM:SS
  bool prompting_ = false;
  tui::InputField prompt_;
  std::string question_;
  std::optional<model::Activity> target_;  // what the question is about
  bool ending_ = false;                    // the question is to end the session
  std::string notice_;
  bool help_ = false;
  // The reads kept, and the moment on screen while stepping back (the
  // record's order in the panel on screen, and its time); none while live.
  History history_;
  chart::Glyphs glyphs_ = chart::Glyphs::kBlocks;
  std::optional<uint64_t> past_;
  // The name of a panel's reads in the history: its name, and for the
  // panels that read the server on screen, which server that is (the
  // monitor moves).
  std::string viewOf(const TablePanel& p) const;
  std::string server_;
  int moves_ = 0;
  // The view of the read under way, and the gaps kept while it hangs.
  std::string readingView_;
  int gapsKept_ = 0;
  int64_t pastAt_ = 0;
  // For the panels with a TREND column: each read's values by row key.
  struct TrendRead {
    uint64_t order = 0;
    std::map<std::string, double> values;
  };
  std::map<std::string, std::deque<TrendRead>> trends_;
  // The key help's scrolling: the rows above the view, and, as the last
  // draw found them, the rows of a page and the largest offset.
  int helpOffset_ = 0;
  int helpPage_ = 1;
  int helpLast_ = 0;
  std::unique_ptr<DetailView> detail_;
  uint64_t detailNumber_ = 0;  // counts the views opened, so a late read finds its own
  std::function<status::Error(std::string_view)> clipboard_;
};

}  // namespace gui
