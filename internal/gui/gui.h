// The full-screen session monitor: a framed table of how many sessions each
// database user holds on one server, re-read every two seconds until the user
// presses Ctrl+C.
//
// Inside the frame: the tab bar ("1 ActiveSessions", highlighted), the header
// USER / SESSIONS, one row per user (most sessions first, then by name), and a
// status line with the host, the database and either the time of the last
// read with the total of sessions, or the last read's error (the rows read
// before stay on screen).
//
// Threads: Start runs the event loop on the calling thread. Beside it, a
// reader thread asks for a read every two seconds and runs the reads asked
// for, one at a time; each outcome is applied on the loop thread. A read
// still running when the monitor ends is abandoned, never waited for.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/database/database.h"
#include "internal/model/session.h"
#include "lib/status/status.h"
#include "lib/tui/application.h"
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
  int currentPanel = 0;
  std::vector<std::shared_ptr<gui::panel>> panel;
};

// Data read for the panels.
struct resources {
  model::Sessions ActSess;  // the latest summary read; empty until a read succeeds
};

// The monitor's state.
struct state {
  gui::panels panels;
  std::shared_ptr<tui::TextView> tabBar;
  gui::resources resources;
};

// The outcome of one read of the summary, with the local time it ended at.
struct Read {
  status::Result<model::Sessions> sessions;
  std::string at;  // HH:MM:SS
};

// The active-sessions panel: the table of users and their session counts.
class activeSessions : public tui::Table, public panel {
 public:
  activeSessions();

  // Asks the monitor's reader for a read unless one is asked for or running;
  // its outcome is shown on the loop thread. Callable from any thread once the
  // screen is built.
  void entries(Gui& monitor) override;
  // "activeSessions".
  std::string name() const override;

  // Applies a read: on success its rows become the monitor's summary and the
  // table's rows; on failure both stay and the status line shows the error.
  void showRead(Gui& monitor, Read read);

  // The frame, the tab bar on the first line inside it, the rows, and the
  // status line on the last line inside it.
  void Draw(tui::Canvas& canvas) override;

  const std::string& StatusText() const { return status_; }

 private:
  friend std::shared_ptr<activeSessions> newSessions(Gui& monitor);

  std::shared_ptr<tui::TextView> tabBar_;
  std::string status_;  // the status line's text, on one line
  tui::Style status_style_;
  std::string last_ok_at_;  // when the rows on screen were read
};

// Makes the active-sessions panel and reads the summary once (on the calling
// thread); a failed read leaves the summary empty and shows the error.
std::shared_ptr<activeSessions> newSessions(Gui& monitor);

class Gui {
 public:
  // A monitor on `db`; draws nothing, leaves the terminal alone and doesn't
  // contact the server.
  static std::unique_ptr<Gui> New(std::shared_ptr<database::Database> db);

  ~Gui();
  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;

  // Builds the screen (reading the summary once, before the terminal is taken
  // over), then runs the monitor until Ctrl+C or Stop: ok then. Fails with the
  // toolkit's error, the terminal untouched, when the terminal can't be taken
  // over.
  status::Error Start();

  // Ends a running monitor (from any thread); does nothing when it isn't running.
  void Stop();

  const gui::state& State() const { return state; }

 private:
  friend class activeSessions;
  friend std::shared_ptr<activeSessions> newSessions(Gui& monitor);

  struct Reads;  // what the read threads share with the monitor

  explicit Gui(std::shared_ptr<database::Database> db);
  void initPanels();
  // Reads the summary on the calling thread.
  Read readNow();
  // Runs every panel's `entries` (on the reader thread).
  void refresh();
  // Asks the reader thread for a read of the summary whose outcome goes to
  // `done` on the loop thread; false (and nothing asked) while a read is
  // asked for or running, or the monitor isn't running.
  bool readAsync(std::function<void(Read)> done);
  void closeReads();

  std::unique_ptr<tui::Application> app;
  std::shared_ptr<tui::Panels> panels;
  gui::state state;
  std::shared_ptr<database::Database> db;
  std::shared_ptr<Reads> reads_;
  std::thread reader_;
};

}  // namespace gui
