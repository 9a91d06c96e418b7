// The monitor without a terminal: what Start builds before the terminal is
// taken over, how a read's outcome is shown, and the screen drawn off-line;
// and with one, on a pseudo-terminal over a scripted source: the monitor
// ending while a read hangs.
#include "internal/gui/gui.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "internal/gui/active_sessions.h"
#include "internal/gui/detail.h"
#include "internal/model/setting_keys.h"
#include "lib/base64/base64.h"
#include "lib/settings/store.h"
#include "lib/utf8/utf8.h"
#include "tests/harness/db_fixture.h"
#include "tests/harness/fake_source.h"
#include "tests/harness/profile.h"
#include "tests/harness/pty.h"
#include "tests/harness/scoped_env.h"
#include "tests/harness/tempdir.h"

namespace gui {
namespace {

// Standard input on /dev/null for the scope, so the toolkit finds no terminal.
class NoTerminal {
 public:
  // The original descriptor is duplicated first, because the dup2 below replaces descriptor 0 and
  // the destructor needs something to put back.
  NoTerminal() : saved_(dup(STDIN_FILENO)) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    // Descriptor 0 now refers to /dev/null by itself, so this extra descriptor can go.
    close(null);
  }
  ~NoTerminal() {
    // Puts the original input back on descriptor 0, then drops the duplicate, so the next test
    // starts from the same input.
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// The event log in a temporary directory of the test's own.
class LogDir {
 public:
  // The settings are process-wide, so the tests make a LogDir before they build a Gui, and each
  // test's records go to a fresh directory.
  LogDir() {
    settings::Global().SetDefault("logsDirectory", dir_.path());
    settings::Global().SetDefault("logfile", "log");
  }
  std::string Read() const { return harness::ReadFileIfExists(dir_ / "log"); }

 private:
  harness::TempDir dir_;
};

// value() relies on New succeeding with no server there; the refusal shows later, as the error of
// a read.
std::shared_ptr<database::Database> unreachable() {
  return database::Database::New({"pw", "127.0.0.3", "sales", "ann"}).value();
}

model::Sessions summary(const std::vector<std::pair<std::string, int64_t>>& rows) {
  model::Sessions out;
  for (auto& [name, count] : rows) out.push_back(std::make_shared<model::Session>(model::Session{name, count}));
  return out;
}

activeSessions& firstPanel(Gui& g) { return dynamic_cast<activeSessions&>(*g.State().panels.panel.at(0)); }

// Draws into memory and returns the screen's lines from the top, borders included. The rectangle
// stays set on the panel, so a later StatusText can depend on the size drawn last.
std::vector<std::string> draw(activeSessions& p, int width, int height) {
  p.SetRect({0, 0, width, height});
  tui::MemoryCanvas c(width, height);
  p.Draw(c);
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) rows.push_back(c.Row(y));
  return rows;
}

tui::Key rune(char32_t r) { return tui::Key::Rune(r); }

// A result of the sessions panel's statement with these sessions: its
// columns in the statement's order, then whether it is the monitor's own,
// its backend start and type, whether the role may see it in full and
// signal it, max_connections and the server's clock (its times are
// timestamps). The sessions of `hidden` come as the
// server gives them to a role that may not see them: state, client, wait,
// times and query left out.
// The server's clock in the results the tests make: 2027-01-03 10:00:00 UTC.
constexpr int64_t kClock = 1798970400000000;

harness::MemoryResult sessionsResult(const std::vector<model::Activity>& sessions,
                                     const std::vector<int64_t>& hidden = {}) {
  using Cell = harness::MemoryResult::Cell;
  std::vector<std::vector<Cell>> rows;
  for (const auto& a : sessions) {
    const bool seen = std::find(hidden.begin(), hidden.end(), a.Pid) == hidden.end();
    std::string blockers;
    for (int64_t pid : a.BlockedBy) blockers += (blockers.empty() ? "" : ",") + std::to_string(pid);
    auto when = [&](const Cell& c) { return seen ? c : std::nullopt; };
    rows.push_back({std::to_string(a.Pid), a.Username, a.Database, a.Application, when(a.Client), when(a.State),
                    seen ? a.Wait : "", blockers.empty() ? std::nullopt : Cell(blockers),
                    a.Seconds && seen ? Cell(std::to_string(kClock - *a.Seconds * 1000000)) : std::nullopt,
                    seen ? a.Query : "<insufficient privilege>", a.Self ? "t" : "f",
                    a.BackendStart && seen ? Cell(std::to_string(*a.BackendStart)) : std::nullopt,
                    seen ? Cell(a.BackendType.empty() ? "client backend" : a.BackendType) : std::nullopt,
                    seen ? "t" : "f", std::to_string(a.Signal), "100", std::to_string(kClock)});
  }
  return harness::MemoryResult(std::move(rows), 17);
}

// Shows `result` on panel `p` as a read of it ending at `at`.
void show(TablePanel& p, const database::Result& result, const std::string& at) {
  auto shaped = p.MakeShaper()(result);
  ASSERT_TRUE(shaped.ok()) << shaped.error().message();
  p.Show(std::move(shaped).value(), at);
}

TEST(Gui, WithoutATerminalStartReturnsTheToolkitsErrorAfterBuildingTheScreen) {
  LogDir log;
  NoTerminal none;
  auto g = Gui::New(unreachable());
  g->Stop();  // not running: nothing happens
  status::Error err = g->Start();
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.message(), "standard input is not a terminal");

  const state& s = g->State();
  ASSERT_EQ(s.panels.panel.size(), 5u);  // the five panels of panels.cpp
  EXPECT_EQ(s.panels.panel[0]->name(), "activeSessions");
  EXPECT_EQ(s.panels.panel[1]->name(), "sessions");
  EXPECT_EQ(s.panels.panel[2]->name(), "databases");
  EXPECT_EQ(s.panels.panel[3]->name(), "locks");
  EXPECT_EQ(s.panels.panel[4]->name(), "servers");
  EXPECT_EQ(s.panels.currentPanel, 0);
  EXPECT_TRUE(s.resources.ActSess.empty());
  EXPECT_EQ(s.tabBar->Text(),
            "  [\"0\"]1 ActiveSessions[\"\"]   [\"1\"]2 Sessions[\"\"]   [\"2\"]3 Databases[\"\"]   "
            "[\"3\"]4 Locks[\"\"]   [\"4\"]5 Servers[\"\"] ");
  EXPECT_EQ(s.tabBar->Highlights(), std::vector<std::string>{"0"});

  std::string records = log.Read();
  size_t panels = records.find("msg=\"got this far\" initPanels=ran\n");
  size_t init = records.find("msg=\"got this far\" init=ran\n");
  ASSERT_NE(panels, std::string::npos) << records;
  ASSERT_NE(init, std::string::npos) << records;
  EXPECT_LT(panels, init) << records;

  // The failed first read is on the status line; the table holds only its header.
  auto& p = firstPanel(*g);
  EXPECT_NE(p.StatusText().find("host 127.0.0.3  database sales  error at "), std::string::npos) << p.StatusText();
  EXPECT_NE(p.StatusText().find("Connection refused"), std::string::npos) << p.StatusText();
  EXPECT_EQ(p.StatusText().find('\n'), std::string::npos);
  EXPECT_EQ(p.RowCount(), 1);
}

TEST(Gui, TheServersPanelsConnectionsEndBeforeTheLoopTheyWatchOn) {
  LogDir log;
  NoTerminal none;
  harness::TempDir home;
  dbfixture::SilentServer silent;
  // A connection that waits for its answer: its socket watched and its
  // deadline timed on the monitor's loop.
  harness::WriteProfile(home, "silent", silent.host(), "db", "u", "pw");
  settings::Global().SetDefault(model::keys::kHostsDirectory, home / ".vantrel/hosts");
  auto g = Gui::New(unreachable());
  g->Start();
  auto& servers = static_cast<TablePanel&>(*g->State().panels.panel.at(4));
  ASSERT_TRUE(servers.ReadsItself());
  auto read = servers.ReadOwn();
  ASSERT_TRUE(read.ok()) << read.error().message();
  auto rows = servers.MakeShaper()(*read.value());
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  servers.Show(std::move(rows).value(), "10:00:00");
  EXPECT_EQ(servers.Row(1)[0].text, "silent");
  EXPECT_EQ(servers.Row(1)[1].text, "connecting");
  // Ends cleanly (under the sanitizers: touching no loop that is gone).
  g.reset();
}

TEST(Gui, ReadsAreShownSortedAndAFailedReadKeepsTheRowsBefore) {
  LogDir log;
  NoTerminal none;
  auto g = Gui::New(unreachable());
  // The error is expected and ignored here; the call is needed because it builds the panels.
  g->Start();
  auto& p = firstPanel(*g);
  p.Focus();

  // The names are out of order and bob and zed tie at 2, so the screen below checks both the
  // descending count and the tie broken by name. The total is 2 + 5 + 2 + 1 = 10.
  p.showRead(*g, Read{summary({{"zed", 2}, {"ann", 5}, {"bob", 2}, {"amy", 1}}), "10:00:02"});
  EXPECT_EQ(g->State().resources.ActSess.size(), 4u);
  EXPECT_EQ(g->State().resources.ActSess[0]->Username, "zed");  // kept in the server's order
  // A status line wider than the terminal wraps at blanks.
  EXPECT_EQ(draw(p, 36, 10), (std::vector<std::string>{
                                 "╔══════════════════════════════════╗",
                                 "║  1 ActiveSessions   2 Sessions   ║",
                                 "║USER SESSIONS                     ║",
                                 "║ann         5                     ║",
                                 "║bob         2                     ║",
                                 "║zed         2                     ║",
                                 "║amy         1                     ║",
                                 "║host 127.0.0.3  database sales    ║",
                                 "║read at 10:00:02  10 sessions     ║",
                                 "╚══════════════════════════════════╝",
                             }));
  EXPECT_EQ(p.StatusText(), "host 127.0.0.3  database sales  read at 10:00:02  10 sessions");

  // The selection follows its user when the order changes.
  p.HandleKey(tui::Key::Named(tui::KeyCode::kDown));
  // Down moved the selection from ann in row 1 to bob in row 2; row 0 is the header.
  ASSERT_EQ(p.Row(p.Selected())[0].text, "bob");
  // With 9 sessions bob now sorts above ann, so the selection has to move from row 2 to row 1 to
  // stay on the same user.
  p.showRead(*g, Read{summary({{"bob", 9}, {"ann", 5}}), "10:00:04"});
  EXPECT_EQ(p.Row(p.Selected())[0].text, "bob");
  EXPECT_EQ(p.Selected(), 1);

  // The message holds a line break and a tab, which the status line must join into single blanks.
  p.showRead(*g, Read{status::Error::Fail("server closed the connection unexpectedly\n\tThis "
                                          "probably means the server terminated abnormally"),
                      "10:00:06"});
  // A failed read leaves both the stored sessions and the table alone: two sessions, and three
  // rows with the header.
  EXPECT_EQ(g->State().resources.ActSess.size(), 2u);
  EXPECT_EQ(p.RowCount(), 3);
  EXPECT_EQ(p.StatusText(),
            "host 127.0.0.3  database sales  rows of 10:00:04  error at 10:00:06: server closed "
            "the connection unexpectedly This probably means the server terminated abnormally");
  // At most three lines of it, and the table keeps a line.
  auto screen = draw(p, 36, 10);
  // Of the 8 lines inside the border, the tab bar takes one and the status text its limit of
  // three, which leaves four for the table: the header, two users and a blank line.
  EXPECT_EQ(screen[3], "║bob         9                     ║");
  EXPECT_EQ(screen[4], "║ann         5                     ║");
  EXPECT_EQ(screen[6], "║host 127.0.0.3  database sales    ║");
  EXPECT_EQ(screen[7], "║rows of 10:00:04  error at        ║");
  EXPECT_EQ(screen[8], "║10:00:06: server closed the       ║");
  // With 4 lines inside the border the status text is limited to min(3, 4 - 3) = 1 line, so the
  // header and one user still fit.
  EXPECT_EQ(draw(p, 36, 6), (std::vector<std::string>{
                                "╔══════════════════════════════════╗",
                                "║  1 ActiveSessions   2 Sessions   ║",
                                "║USER SESSIONS                     ║",
                                "║bob         9                     ║",
                                "║host 127.0.0.3  database sales    ║",
                                "╚══════════════════════════════════╝",
                            }));

  // An empty result is a successful read, not a failure: it removes the old rows and clears the
  // error.
  p.showRead(*g, Read{summary({}), "10:00:08"});
  EXPECT_TRUE(g->State().resources.ActSess.empty());
  EXPECT_EQ(p.RowCount(), 1);
  EXPECT_EQ(p.StatusText(), "host 127.0.0.3  database sales  read at 10:00:08  0 sessions");
}

TEST(Gui, TinyTerminalsDrawWithoutOverlap) {
  LogDir log;
  NoTerminal none;
  auto g = Gui::New(unreachable());
  g->Start();
  auto& p = firstPanel(*g);
  p.showRead(*g, Read{summary({{"ann", 5}}), "10:00:02"});
  p.Focus();
  for (int w = 0; w <= 4; ++w) {
    for (int h = 0; h <= 4; ++h) {
      // Every row as wide as the screen, the frame's corners in theirs.
      std::vector<std::string> rows = draw(p, w, h);
      ASSERT_EQ(rows.size(), static_cast<size_t>(h));
      for (const std::string& row : rows) {
        EXPECT_EQ(utf8::Width(row), w) << w << "x" << h << ": [" << row << "]";
      }
      if (w >= 2 && h >= 2) {
        EXPECT_EQ(rows.front().rfind("╔", 0), 0u) << w << "x" << h;
        EXPECT_EQ(rows.back().substr(rows.back().size() - 3), "╝") << w << "x" << h;
      }
    }
  }
  EXPECT_EQ(draw(p, 6, 3)[1], "║  1 ║");
}

TEST(Gui, EveryUserNameShowsVisiblySoNoTwoLookAlike) {
  LogDir log;
  NoTerminal none;
  auto g = Gui::New(unreachable());
  g->Start();
  auto& p = firstPanel(*g);
  p.Focus();
  struct Case {
    std::string name;   // as the server gives it
    std::string shown;  // in the table
  };
  const std::vector<Case> cases = {
      {"postgres\u200b", "postgres\\u200b"},  // a zero-width space
      {"postgres\x1b", "postgres\\x1b"},        {"post\x1b[2Jgres", "post\\x1b[2Jgres"},
      {"postgres\u00ad", "postgres\\u00ad"},  // a soft hyphen
      {"postgres\xff", "postgres\\xff"},        {"post\ngres", "post gres"},
      {"pg_\u00e9t\u00e9", "pg_\u00e9t\u00e9"},
  };
  for (const auto& c : cases) {
    p.showRead(*g, Read{summary({{"postgres", 3}, {c.name, 1}}), "10:00:02"});
    // USER as wide as its widest name, SESSIONS after it; 34 cells inside the frame.
    const int user = std::max(8, utf8::Width(c.shown));
    auto line = [&](const std::string& first, int firstWidth, const std::string& second) {
      std::string l = first + std::string(static_cast<size_t>(user - firstWidth), ' ') + " " + second;
      return "\u2551" + l + std::string(static_cast<size_t>(34 - user - 1 - 8), ' ') + "\u2551";
    };
    auto screen = draw(p, 36, 8);
    EXPECT_EQ(screen[2], line("USER", 4, "SESSIONS")) << c.shown;
    EXPECT_EQ(screen[3], line("postgres", 8, "       3")) << c.shown;
    EXPECT_EQ(screen[4], line(c.shown, utf8::Width(c.shown), "       1")) << c.shown;
    // The row still stands for the name as read.
    p.Select(2);
    EXPECT_EQ(p.SelectedKey(), c.name) << c.shown;
    EXPECT_EQ(g->State().resources.ActSess[1]->Username, c.name) << c.shown;
  }
}

TEST(Gui, TheStatusLineNamesTheHostAndDatabaseVisiblyOnOneLine) {
  struct Case {
    std::string host, database;
    std::string where;  // as the status line names them
  };
  const std::vector<Case> cases = {
      {"db1", "sales", "host db1  database sales"},
      {"db1", "sa\nles", "host db1  database sa les"},
      {"db1", "sales\n", "host db1  database sales"},
      {"db1\x1b[2J", "sales", "host db1\\x1b[2J  database sales"},
      {"db1", "sales\u200b", "host db1  database sales\\u200b"},
      {"db1\r",
       "sal\x07"
       "es",
       "host db1  database sal\\aes"},
      {"h\u00f4te", "ventes", "host h\u00f4te  database ventes"},
  };
  const std::string summary = "  read at 10:00:00  0 databases  0 of 0 connections, 0 reserved for superusers";
  for (const auto& c : cases) {
    auto g = Gui::New(std::make_shared<harness::FakeSource>(c.host, c.database));
    EXPECT_EQ(g->Where(), c.where);
    const auto panels = MakePanels(*g);
    TablePanel& p = *panels.at(2);
    show(p, harness::MemoryResult({}, 11), "10:00:00");
    EXPECT_EQ(p.StatusText(), c.where + summary);
    const int width = 120;
    p.SetRect({0, 0, width, 5});
    tui::MemoryCanvas canvas(width, 5);
    p.Draw(canvas);
    const std::string line = c.where + summary;
    EXPECT_EQ(canvas.Row(3),
              "\u2502" + line + std::string(static_cast<size_t>(width - 2 - utf8::Width(line)), ' ') + "\u2502")
        << c.where;
  }
}

model::Activity session(int64_t pid, std::string user, std::string db, std::string state,
                        std::optional<int64_t> seconds, std::vector<int64_t> blockers = {}, bool self = false) {
  model::Activity a;
  a.Pid = pid;
  a.Username = std::move(user);
  a.Database = std::move(db);
  a.Application = "psql";
  a.Client = "10.0.0.9";
  a.State = std::move(state);
  a.Seconds = seconds;
  if (!blockers.empty()) a.Wait = "Lock transactionid";
  a.BlockedBy = std::move(blockers);
  a.Query = "select\n  " + std::to_string(pid);
  a.Self = self;
  return a;
}

std::vector<model::Activity> someSessions() {
  return {session(101, "app_writer", "sales", "idle", 30), session(102, "App_Reader", "sales", "active", 5, {104}),
          session(103, "report", "stats", "idle in transaction", 4000),
          session(104, "app_writer", "sales", "active", 61), session(105, "vt", "sales", "active", 0, {}, true)};
}

struct Opened {
  LogDir log;
  NoTerminal none;
  std::unique_ptr<Gui> g = Gui::New(unreachable());
  Opened() { g->Start(); }
  TablePanel& panel(int i) { return dynamic_cast<TablePanel&>(*g->State().panels.panel.at(static_cast<size_t>(i))); }
  TablePanel& sessions() { return panel(1); }
  void showSessions(const std::vector<model::Activity>& rows) { show(sessions(), sessionsResult(rows), "10:00:00"); }
};

// The first cell of each row shown, from the top.
std::vector<std::string> firstColumn(const TablePanel& p) {
  std::vector<std::string> out;
  for (int i = 1; i < p.RowCount(); ++i) out.push_back(p.Row(i)[0].text);
  return out;
}

TEST(SessionsPanel, LockWaitsThenActiveThenIdleInTransactionThenTheRestAndTheMonitorsOwnMarked) {
  Opened o;
  o.showSessions(someSessions());
  // Waiting on a lock for 5 s, then the active ones by their query's age,
  // then idle in a transaction, then idle.
  EXPECT_EQ(firstColumn(o.sessions()), (std::vector<std::string>{"102", "104", "*105", "103", "101"}));
  const auto& header = o.sessions().Row(0);
  EXPECT_EQ(header[8].text, "TIME\u25bc");
  EXPECT_EQ(o.sessions().Row(2)[8].text, "1:01");
  EXPECT_EQ(o.sessions().Row(4)[8].text, "1:06:40");
  EXPECT_EQ(o.sessions().Row(1)[7].text, "104");
  EXPECT_EQ(o.sessions().Row(1)[9].text, "select 102");
  EXPECT_NE(o.sessions().StatusText().find("read at 10:00:00  5 sessions"), std::string::npos);

  // s: the next column (QUERY, in order); S: the other way round; round to PID.
  o.sessions().NextSort();
  EXPECT_EQ(o.sessions().Row(0)[9].text, "QUERY\u25b2");
  EXPECT_EQ(o.sessions().Row(0)[8].text, "TIME");
  EXPECT_EQ(firstColumn(o.sessions()), (std::vector<std::string>{"101", "102", "103", "104", "*105"}));
  o.sessions().ReverseSort();
  EXPECT_EQ(firstColumn(o.sessions()), (std::vector<std::string>{"*105", "104", "103", "102", "101"}));
  o.sessions().NextSort();  // PID, most first
  EXPECT_EQ(o.sessions().Row(0)[0].text, "PID\u25bc");
  EXPECT_EQ(firstColumn(o.sessions()), (std::vector<std::string>{"*105", "104", "103", "102", "101"}));
  o.sessions().NextSort();  // USER in order: case matters (bytes)
  EXPECT_EQ(firstColumn(o.sessions()), (std::vector<std::string>{"102", "101", "104", "103", "*105"}));
}

TEST(SessionsPanel, WhatTheServerHidIsShownHiddenAndTheRoleIsToldHowToSeeIt) {
  LogDir log;
  auto source = std::make_shared<harness::FakeSource>();
  source->SetRights({true, "vt\x1bmon", false, false, false});
  auto g = Gui::New(source);
  const auto panels = MakePanels(*g);
  TablePanel& p = *panels.at(1);
  std::vector<model::Activity> sessions = someSessions();
  sessions[4].Self = false;
  show(p, sessionsResult(sessions, {103, 105}), "10:00:00");
  // Hidden sessions are neither idle nor active: they go last, their cells
  // shown as hidden, never as an empty state or a query the server hid.
  EXPECT_EQ(firstColumn(p), (std::vector<std::string>{"102", "104", "101", "103", "105"}));
  const auto& row = p.Row(4);
  EXPECT_EQ(row[4].text, "-");  // CLIENT
  EXPECT_EQ(row[5].text, "-");  // STATE
  EXPECT_EQ(row[8].text, "-");  // TIME
  EXPECT_EQ(row[9].text, "-");  // QUERY
  EXPECT_NE(p.StatusText().find("other roles' sessions are hidden: grant pg_monitor to vt\\x1bmon"), std::string::npos)
      << p.StatusText();
  // The line under the tab bar counts what it sees, and what it doesn't.
  p.SetRect({0, 0, 120, 10});
  tui::MemoryCanvas c(120, 10);
  p.Draw(c);
  EXPECT_NE(c.Row(2).find("5/100 connections \u00b7 2 active \u00b7 1 idle \u00b7 0 idle in tx \u00b7 1 waiting "
                          "\u00b7 2 hidden"),
            std::string::npos)
      << c.Row(2);
}

TEST(Keys, SessionsTheRoleMayNotSignalAreRefusedAndIHidesTheIdle) {
  Opened o;
  Gui& g = *o.g;
  std::vector<model::Activity> sessions = someSessions();
  sessions[1].Signal = 1;  // 102
  sessions[3].Signal = 2;  // 104
  show(o.sessions(), sessionsResult(sessions), "10:00:00");
  o.sessions().Focus();
  g.HandleKey(rune('2'));
  ASSERT_EQ(o.sessions().SelectedKey(), "102");
  g.HandleKey(rune('k'));
  EXPECT_EQ(g.Question(), "");
  EXPECT_EQ(g.Notice(),
            "PID 102 is another role's session: cancelling or ending it needs pg_signal_backend, or to be "
            "the session's own role");
  o.sessions().HandleKey(tui::Key::Named(tui::KeyCode::kDown));
  g.HandleKey(rune('c'));
  EXPECT_EQ(g.Question(), "");
  EXPECT_EQ(g.Notice(), "PID 104 is a superuser's session: only a superuser may cancel or end it");

  EXPECT_TRUE(g.HandleKey(rune('i')));
  EXPECT_EQ(firstColumn(o.sessions()), (std::vector<std::string>{"102", "104", "*105", "103"}));
  EXPECT_NE(o.sessions().StatusText().find("idle sessions hidden (i shows them)"), std::string::npos);
  EXPECT_TRUE(g.HandleKey(rune('i')));
  EXPECT_EQ(firstColumn(o.sessions()).size(), 5u);
  EXPECT_EQ(o.sessions().StatusText().find("idle sessions hidden"), std::string::npos);
}

TEST(Filter, AColumnTermAPlainTermARefusalAndClearing) {
  Opened o;
  auto& p = o.sessions();
  o.showSessions(someSessions());
  struct Case {
    std::string term;
    bool ok;
    std::vector<std::string> rows;  // the PIDs kept, in order
    std::string status;             // in the status line
  };
  const std::vector<Case> cases = {
      {"user=APP", true, {"102", "104", "101"}, "filter USER=APP: 3 of 5 rows"},
      {"  State =idle", true, {"103", "101"}, "filter STATE=idle: 2 of 5 rows"},
      {"BLOCKED BY=104", true, {"102"}, "filter BLOCKED BY=104: 1 of 5 rows"},
      {"stats", true, {"103"}, "filter stats: 1 of 5 rows"},
      {"nosuch=1", false, {"103"}, "filter stats: 1 of 5 rows"},  // refused: the filter before stays
      {"PID=", true, {"102", "104", "*105", "103", "101"}, ""},
      {"zzz", true, {}, "filter zzz: 0 of 5 rows"},
      {"", true, {"102", "104", "*105", "103", "101"}, ""},
  };
  for (const auto& c : cases) {
    status::Error err = p.SetFilter(c.term);
    EXPECT_EQ(err.ok(), c.ok) << c.term;
    if (!c.ok) {
      EXPECT_EQ(err.message().rfind("no column \"nosuch\" here; the columns are PID, USER", 0), 0u) << err.message();
    }
    EXPECT_EQ(firstColumn(p), c.rows) << c.term;
    if (c.status.empty()) {
      EXPECT_EQ(p.StatusText().find("filter"), std::string::npos) << c.term << ": " << p.StatusText();
    } else {
      EXPECT_NE(p.StatusText().find(c.status), std::string::npos) << c.term << ": " << p.StatusText();
    }
  }
  // A term with controls or bad bytes is shown visibly.
  ASSERT_TRUE(p.SetFilter("\x1b[2J\xff").ok());
  EXPECT_NE(p.StatusText().find("filter \\x1b[2J\\xff: 0 of 5 rows"), std::string::npos) << p.StatusText();
}

TEST(Filter, TermsPartedByBlanksWithBlanksAroundTheirEqualsAndQuotedTexts) {
  Opened o;
  auto& p = o.sessions();
  o.showSessions(someSessions());
  using Term = TablePanel::FilterTerm;
  struct Case {
    std::string typed;
    std::vector<Term> terms;  // the filter it gives
    std::string text;         // as the prompt shows it again
  };
  const std::vector<Case> cases = {
      {"USER = app", {{"USER", "app"}}, "USER=app"},
      {"user=app\t ", {{"USER", "app"}}, "USER=app"},
      {"  app  ", {{"", "app"}}, "app"},
      {"BLOCKED BY =  104", {{"BLOCKED BY", "104"}}, "BLOCKED BY=104"},
      {"blocked  by=104 user = app", {{"BLOCKED BY", "104"}, {"USER", "app"}}, "BLOCKED BY=104 USER=app"},
      {"user=app database=sales", {{"USER", "app"}, {"DATABASE", "sales"}}, "USER=app DATABASE=sales"},
      {"STATE= idle in ", {{"STATE", "idle"}, {"", "in"}}, "STATE=idle in"},
      {"STATE='idle in'", {{"STATE", "idle in"}}, "STATE=\"idle in\""},
      {"query=\"order by\" report", {{"QUERY", "order by"}, {"", "report"}}, "QUERY=\"order by\" report"},
      {"USER=a=b", {{"USER", "a=b"}}, "USER=\"a=b\""},
      {"USER=\" app\"", {{"USER", " app"}}, "USER=\" app\""},
      {"USER = ' app ' ", {{"USER", " app "}}, "USER=\" app \""},
      {"\"idle \"", {{"", "idle "}}, "\"idle \""},
      {"USER=\"\"x\"\"", {{"USER", "\"x\""}}, "USER=\"\"x\"\""},
      {"'it''s'", {{"", "it''s"}}, "it''s"},
      {"o'brien", {{"", "o'brien"}}, "o'brien"},
      {"USER='ab'c", {{"USER", "'ab'c"}}, "USER=\"'ab'c\""},
      {"USER=\"", {{"USER", "\""}}, "USER=\"\"\""},
      {"USER=''", {}, ""},
      {"USER=  ", {}, ""},
      {"   ", {}, ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(p.SetFilter(c.typed).ok()) << c.typed;
    EXPECT_EQ(p.Filter(), c.terms) << c.typed;
    EXPECT_EQ(p.FilterText(), c.text) << c.typed;
    // What the prompt shows again reads as the same filter.
    ASSERT_TRUE(p.SetFilter(p.FilterText()).ok()) << c.typed;
    EXPECT_EQ(p.Filter(), c.terms) << c.typed << " again as " << p.FilterText();
  }
  // Every term must hold.
  ASSERT_TRUE(p.SetFilter("user=app state=active").ok());
  EXPECT_EQ(firstColumn(p), (std::vector<std::string>{"102", "104"}));
  ASSERT_TRUE(p.SetFilter("user=app sales report").ok());
  EXPECT_EQ(firstColumn(p), (std::vector<std::string>{}));
  // A second column that names no column is refused, the filter as it was.
  EXPECT_FALSE(p.SetFilter("user=app colour=red").ok());
  EXPECT_EQ(firstColumn(p), (std::vector<std::string>{}));
  // Trimmed, the column's text keeps rows again.
  ASSERT_TRUE(p.SetFilter("USER = app").ok());
  EXPECT_EQ(firstColumn(p), (std::vector<std::string>{"102", "104", "101"}));
  ASSERT_TRUE(p.SetFilter("STATE = ' active'").ok());
  EXPECT_EQ(firstColumn(p), (std::vector<std::string>{}));
  ASSERT_TRUE(p.SetFilter("STATE = 'n tr'").ok());
  EXPECT_EQ(firstColumn(p), (std::vector<std::string>{"103"}));
}

TEST(Layout, NumbersStayWholeWhileTextsGiveWay) {
  Opened o;
  auto& first = dynamic_cast<activeSessions&>(o.panel(0));
  const std::string longName(63, 'r');
  first.showRead(*o.g, Read{summary({{longName, 12345}, {"ann", 7}}), "10:00:02"});
  first.Focus();
  EXPECT_EQ(draw(first, 74, 8)[3], "║" + longName + "    12345║");
  for (int width : {40, 50, 60}) {
    auto screen = draw(first, width, 8);
    EXPECT_NE(screen[3].find("12345"), std::string::npos) << width << ": " << screen[3];
    EXPECT_NE(screen[3].find("\u2026"), std::string::npos) << width << ": " << screen[3];
    EXPECT_NE(screen[4].find(" 7"), std::string::npos) << width << ": " << screen[4];
  }
  auto& sessions = o.sessions();
  o.showSessions(someSessions());
  sessions.Focus();
  sessions.SetRect({0, 0, 40, 10});
  tui::MemoryCanvas c(40, 10);
  sessions.Draw(c);
  // Under the tab bar the server's sessions at a glance, the chart line
  // (blank: nothing kept), then the header.
  EXPECT_EQ(c.Row(2), "║5/100 connections · 3 active · 1 idle ║");
  EXPECT_EQ(c.Row(3), "║" + std::string(38, ' ') + "║");
  EXPECT_NE(c.Row(5).find("102"), std::string::npos) << c.Row(5);
  EXPECT_NE(c.Row(5).find("104"), std::string::npos) << "BLOCKED BY: " << c.Row(5);
  EXPECT_NE(c.Row(5).find("0:05"), std::string::npos) << "TIME: " << c.Row(5);
  // The databases panel's titles are wider than its numbers: they give way.
  auto& dbs = o.panel(2);
  show(dbs,
       harness::MemoryResult(
           {{"a_rather_long_database_name", "123", "45", "67", "8", "9", "-1", "130", "200", "3", "0"}}),
       "10:00:00");
  dbs.Focus();
  dbs.SetRect({0, 0, 40, 8});
  tui::MemoryCanvas d(40, 8);
  dbs.Draw(d);
  // Too low for the line of the server's sessions: the table keeps the rows.
  EXPECT_EQ(d.Row(2), "║DATABASE SES… ACT… IDLE IDL… WAI… LIM…║");
  EXPECT_EQ(d.Row(3), "║a_rathe…  123   45   67    8    9    -║");

  // More rows than lines: the status line says which are in view.
  EXPECT_NE(sessions.StatusText().find("rows 1-"), std::string::npos) << sessions.StatusText();
  EXPECT_NE(sessions.StatusText().find(" of 5"), std::string::npos) << sessions.StatusText();
}

std::vector<std::string> drawPanel(TablePanel& p, int width, int height) {
  p.SetRect({0, 0, width, height});
  tui::MemoryCanvas c(width, height);
  p.Draw(c);
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) rows.push_back(c.Row(y));
  return rows;
}

// A drawn row without the frame and without the blanks at its end.
std::string inside(const std::string& row) {
  const std::string bar = "\u2551";
  std::string s = row.substr(bar.size(), row.size() - 2 * bar.size());
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// What is wrong with a header row that should show `titles` in order, each
// whole or cut to three letters or more and an ellipsis; empty when nothing.
std::string titlesWrong(const std::string& header, const std::vector<std::string>& titles) {
  const std::string ellipsis = "\u2026";
  size_t at = 0;
  for (const std::string& title : titles) {
    at = header.find_first_not_of(' ', at);
    if (at == std::string::npos) return title + " missing";
    size_t n = 0;
    while (n < title.size() && at + n < header.size() && header[at + n] == title[n]) ++n;
    if (n == title.size()) {
      at += n;
    } else if (n >= 3 && header.compare(at + n, ellipsis.size(), ellipsis) == 0) {
      at += n + ellipsis.size();
    } else {
      return title + " shown as " + header.substr(at);
    }
  }
  return "";
}

TEST(Layout, NarrowScreensKeepThreeLettersOfATitleThenHideColumnsAndSaySo) {
  Opened o;
  o.showSessions(someSessions());
  auto& dbs = o.panel(2);
  show(dbs,
       harness::MemoryResult(
           {{"sales", "1234", "1000", "200", "34", "0", "2000", "1246", "2000", "3", "0"},
            {"a_rather_long_database_name", "12", "4", "6", "1", "1", "-1", "1246", "2000", "3", "0"}}),
       "10:00:00");
  struct Case {
    int panel, width, height;
    std::vector<std::string> hidden;
  };
  const std::vector<Case> cases = {
      {1, 40, 12, {"APPLICATION", "CLIENT", "WAIT"}},
      {1, 60, 20, {}},
      {1, 80, 24, {}},
      {1, 120, 40, {}},
      {2, 30, 12, {"WAITING", "LIMIT", "TREND"}},
      {2, 40, 12, {"TREND"}},
      {2, 60, 20, {}},
      {2, 80, 24, {}},
      {2, 120, 40, {}},
  };
  for (const auto& c : cases) {
    TablePanel& p = o.panel(c.panel);
    p.Focus();
    const std::string at = p.name() + " at " + std::to_string(c.width) + "x" + std::to_string(c.height);
    auto screen = drawPanel(p, c.width, c.height);
    EXPECT_EQ(p.HiddenTitles(), c.hidden) << at;
    // The header under the tab bar, the line of the server's sessions and
    // the chart line.
    const size_t top = 4;

    // Each title in view, whole or cut to three letters and an ellipsis.
    std::vector<std::string> titles;
    const std::vector<int>& hidden = p.HiddenColumns();
    for (int col = 0; col < static_cast<int>(p.Row(0).size()); ++col) {
      if (std::find(hidden.begin(), hidden.end(), col) == hidden.end()) titles.push_back(p.Row(0)[col].text);
    }
    EXPECT_EQ(titlesWrong(inside(screen[top]), titles), "") << at << "\n" << screen[top];

    // The hidden columns named on the status line, and on screen where it
    // has room (at 40 columns and fewer the databases panel's summary fills
    // its lines).
    std::string shown;
    for (const auto& row : screen) shown += inside(row) + " ";
    std::string named;
    for (const auto& h : c.hidden) named += (named.empty() ? "columns hidden: " : ", ") + h;
    if (c.hidden.empty()) {
      EXPECT_EQ(p.StatusText().find("hidden"), std::string::npos) << at << "\n" << p.StatusText();
    } else {
      EXPECT_NE(p.StatusText().find("  " + named), std::string::npos) << at << "\n" << p.StatusText();
      if (c.width >= (c.panel == 2 ? 60 : 40)) {
        EXPECT_NE(shown.find(named), std::string::npos) << at << "\n" << shown;
      }
    }

    // Every number in view whole, between blanks (or a mark or the frame).
    for (int r = 1; r < p.RowCount() && r <= p.PageRows(); ++r) {
      const std::string row = inside(screen[top + static_cast<size_t>(r)]) + " ";
      for (int col = 0; col < static_cast<int>(p.Row(r).size()); ++col) {
        const std::string& text = p.Row(r)[col].text;
        if (p.Row(r)[col].align != tui::Align::kRight || text.empty() ||
            std::find(hidden.begin(), hidden.end(), col) != hidden.end()) {
          continue;
        }
        const std::string number = text[0] == '*' ? text.substr(1) : text;
        bool whole = false;
        for (size_t i = row.find(number); i != std::string::npos && !whole; i = row.find(number, i + 1)) {
          whole = (i == 0 || row[i - 1] == ' ' || row[i - 1] == '*') && row[i + number.size()] == ' ';
        }
        EXPECT_TRUE(whole) << at << ": " << text << " in\n" << screen[top + static_cast<size_t>(r)];
      }
    }
  }
  // The sessions panel at 40 columns, as it shows.
  EXPECT_EQ(drawPanel(o.sessions(), 40, 12)[4], "\u2551 PID USER DAT\u2026 STATE  BLO\u2026 TIM\u2026 QUERY \u2551");
}

TEST(Keys, TheHelpScrollsWithTheMovementKeysAndAnyOtherKeyClosesIt) {
  Opened o;
  Gui& g = *o.g;
  auto& p = dynamic_cast<activeSessions&>(o.panel(0));
  p.showRead(g, Read{summary({{"ann", 5}}), "10:00:02"});
  p.Focus();
  const tui::Key up = tui::Key::Named(tui::KeyCode::kUp), down = tui::Key::Named(tui::KeyCode::kDown),
                 pgup = tui::Key::Named(tui::KeyCode::kPageUp), pgdn = tui::Key::Named(tui::KeyCode::kPageDown),
                 home = tui::Key::Named(tui::KeyCode::kHome), end = tui::Key::Named(tui::KeyCode::kEnd);
  // The help's rows on screen, up to the line that says where more is.
  auto help = [&](int width, int height) {
    auto screen = drawPanel(p, width, height);
    std::vector<std::string> rows;
    for (size_t y = 2; y < screen.size(); ++y) {
      rows.push_back(inside(screen[y]));
      if (rows.back().rfind("more: ", 0) == 0) break;
    }
    return rows;
  };
  EXPECT_TRUE(g.HandleKey(rune('?')));
  auto rows = help(40, 12);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows.front(), "Keys of the monitor");
  EXPECT_EQ(rows.back(), "more: Down");
  const int page = static_cast<int>(rows.size()) - 1;

  EXPECT_TRUE(g.HandleKey(end));
  rows = help(40, 12);
  EXPECT_EQ(rows[rows.size() - 2], "scroll this help; other keys close it.");
  EXPECT_EQ(rows.back(), "more: Up");
  const int last = g.HelpOffset();
  EXPECT_GT(last, 0);
  EXPECT_TRUE(g.HandleKey(down));
  EXPECT_EQ(g.HelpOffset(), last);  // no further than the end
  EXPECT_TRUE(g.HandleKey(up));
  EXPECT_EQ(g.HelpOffset(), last - 1);
  EXPECT_EQ(help(40, 12).back(), "more: Up, Down");
  EXPECT_TRUE(g.HandleKey(home));
  EXPECT_EQ(g.HelpOffset(), 0);
  EXPECT_TRUE(g.HandleKey(pgdn));
  EXPECT_EQ(g.HelpOffset(), std::min(page, last));
  EXPECT_TRUE(g.HandleKey(pgup));
  EXPECT_TRUE(g.HandleKey(up));
  EXPECT_EQ(g.HelpOffset(), 0);
  EXPECT_TRUE(g.HelpShown());

  // Where it fits, it says nothing of more; Up comes before Down.
  rows = help(80, 60);
  EXPECT_EQ(rows[4], "  Up, Down           the previous, the next row");
  const auto closing =
      std::find(rows.begin(), rows.end(), "  Up, Down, PgUp, PgDn, Home, End scroll this help; other keys close it.");
  ASSERT_NE(closing, rows.end());
  EXPECT_NE(std::find(closing, rows.end(), "host 127.0.0.3  database sales  read at 10:00:02  5 sessions"), rows.end());
  EXPECT_EQ(std::find_if(rows.begin(), rows.end(), [](const std::string& r) { return r.rfind("more: ", 0) == 0; }),
            rows.end());
  EXPECT_TRUE(g.HandleKey(end));
  EXPECT_EQ(g.HelpOffset(), 0);

  // Another key closes it; shown again, it starts at the top.
  help(40, 12);
  g.HandleKey(end);
  EXPECT_TRUE(g.HandleKey(tui::Key::Named(tui::KeyCode::kDown, true)));  // Alt+Down
  EXPECT_FALSE(g.HelpShown());
  g.HandleKey(rune('?'));
  EXPECT_EQ(g.HelpOffset(), 0);
  EXPECT_EQ(help(40, 12).front(), "Keys of the monitor");
}

TEST(Keys, TabsDigitsPromptQuestionsHelpAndPause) {
  Opened o;
  Gui& g = *o.g;
  auto tab = [&] { return g.State().panels.currentPanel; };
  g.HandleKey(tui::Key::Named(tui::KeyCode::kTab));
  EXPECT_EQ(tab(), 1);
  EXPECT_EQ(g.State().tabBar->Highlights(), std::vector<std::string>{"1"});
  g.HandleKey(tui::Key::Named(tui::KeyCode::kTab));
  g.HandleKey(tui::Key::Named(tui::KeyCode::kTab));
  g.HandleKey(tui::Key::Named(tui::KeyCode::kTab));
  g.HandleKey(tui::Key::Named(tui::KeyCode::kTab));
  EXPECT_EQ(tab(), 0);  // round again
  g.HandleKey(tui::Key::Named(tui::KeyCode::kBacktab));
  EXPECT_EQ(tab(), 4);
  g.HandleKey(rune('2'));
  EXPECT_EQ(tab(), 1);
  EXPECT_FALSE(g.HandleKey(rune('6')));
  EXPECT_FALSE(g.HandleKey(tui::Key::Ctrl('c')));  // left to the loop, which ends
  EXPECT_FALSE(g.HandleKey(rune('q')));

  o.showSessions(someSessions());
  // The prompt edits like a field; Enter applies, Escape leaves the filter.
  g.HandleKey(rune('/'));
  ASSERT_NE(g.Prompt(), nullptr);
  for (char32_t c : std::u32string(U"user=appx")) g.HandleKey(rune(c));
  g.HandleKey(tui::Key::Named(tui::KeyCode::kBackspace));
  g.HandleKey(tui::Key::Named(tui::KeyCode::kEnter));
  EXPECT_EQ(g.Prompt(), nullptr);
  EXPECT_EQ(o.sessions().FilterText(), "USER=app");
  g.HandleKey(rune('/'));
  EXPECT_EQ(g.Prompt()->Text(), "USER=app");
  g.HandleKey(tui::Key::Ctrl('u'));
  g.HandleKey(tui::Key::Named(tui::KeyCode::kEscape));
  EXPECT_EQ(o.sessions().FilterText(), "USER=app");
  g.HandleKey(rune('/'));
  g.HandleKey(tui::Key::Ctrl('u'));
  for (char32_t c : std::u32string(U"x=1")) g.HandleKey(rune(c));
  g.HandleKey(tui::Key::Ctrl('a'));
  g.HandleKey(tui::Key::Named(tui::KeyCode::kDelete));
  g.HandleKey(rune('y'));
  g.HandleKey(tui::Key::Named(tui::KeyCode::kEnter));
  EXPECT_EQ(g.Notice().rfind("no column \"y\" here", 0), 0u) << g.Notice();
  g.HandleKey(rune('/'));
  g.HandleKey(tui::Key::Ctrl('u'));
  g.HandleKey(tui::Key::Named(tui::KeyCode::kEnter));
  EXPECT_EQ(o.sessions().FilterText(), "");
  EXPECT_EQ(g.Notice(), "");

  // c and k ask about the highlighted session; only y does it.
  o.sessions().Focus();
  ASSERT_EQ(o.sessions().SelectedKey(), "102");
  g.HandleKey(rune('c'));
  EXPECT_EQ(g.Question(), "Cancel the query of PID 102 (App_Reader on sales: \"select 102\")? y/n");
  o.sessions().HandleKey(tui::Key::Named(tui::KeyCode::kDown));  // the rows move: the question stays
  g.HandleKey(rune('Y'));
  EXPECT_EQ(g.Question(), "");
  EXPECT_EQ(g.Notice(), "nothing done");
  g.HandleKey(rune('k'));
  EXPECT_EQ(g.Question(), "End session PID 104 (app_writer on sales: \"select 104\")? y/n");
  g.HandleKey(tui::Key::Named(tui::KeyCode::kEscape));
  EXPECT_EQ(g.Notice(), "nothing done");
  o.sessions().HandleKey(tui::Key::Named(tui::KeyCode::kDown));
  g.HandleKey(rune('k'));
  EXPECT_EQ(g.Question(), "");
  EXPECT_EQ(g.Notice(), "PID 105 is this monitor's own session: it is left alone");
  g.HandleKey(rune('x'));
  EXPECT_EQ(g.Notice(), "");  // a notice lasts until the next key
  g.HandleKey(rune('1'));
  EXPECT_TRUE(g.HandleKey(rune('c')));
  EXPECT_EQ(g.Question(), "");  // only the sessions panel acts on sessions

  g.HandleKey(rune('?'));
  EXPECT_TRUE(g.HelpShown());
  EXPECT_TRUE(g.HandleKey(rune('z')));
  EXPECT_FALSE(g.HelpShown());

  // Ctrl+C and Ctrl+Z are left to the loop (end, suspend) whatever shows.
  g.HandleKey(rune('?'));
  EXPECT_FALSE(g.HandleKey(tui::Key::Ctrl('z')));
  EXPECT_TRUE(g.HelpShown());
  g.HandleKey(rune('?'));
  g.HandleKey(rune('/'));
  for (const tui::Key& key : {tui::Key::Ctrl('z'), tui::Key::Ctrl('c')}) EXPECT_FALSE(g.HandleKey(key));
  ASSERT_NE(g.Prompt(), nullptr);
  g.HandleKey(tui::Key::Named(tui::KeyCode::kEscape));

  g.HandleKey(rune(' '));
  EXPECT_EQ(g.Paused().rfind("paused since ", 0), 0u);
  EXPECT_NE(o.panel(0).StatusText().find("  paused since "), std::string::npos);
  g.HandleKey(rune(' '));
  EXPECT_EQ(g.Paused(), "");
}

// A row of the locks panel's statement: a session that waits (`blockers`
// set) or blocks, seen in full and one the role may signal unless said.
// A row of the locks panel's statement; `waited` in seconds before the
// server's clock (the statement gives the time the wait began).
std::vector<harness::MemoryResult::Cell> lockRow(int pid, std::optional<std::string> waitedSeconds,
                                                 const std::optional<std::string>& blockers,
                                                 std::optional<std::string> prepared = std::nullopt,
                                                 bool visible = true, int signal = 0) {
  const std::string id = std::to_string(pid);
  std::optional<std::string> waited;
  if (waitedSeconds) waited = std::to_string(kClock - std::stoll(*waitedSeconds) * 1000000);
  return {id,
          std::nullopt,
          "u" + id,
          "sales",
          visible ? "active" : std::optional<std::string>(),
          waited,
          "ShareLock",
          "transaction " + id,
          blockers ? std::optional<std::string>("transactionid " + id) : std::nullopt,
          visible ? "update " + id : "<insufficient privilege>",
          blockers,
          std::move(prepared),
          std::nullopt,
          "f",
          visible ? std::optional<std::string>("1700000000000000") : std::nullopt,
          visible ? std::optional<std::string>("client backend") : std::nullopt,
          visible ? "t" : "f",
          std::to_string(signal),
          std::nullopt,
          std::to_string(kClock)};
}

TEST(LocksPanel, PreparedTransactionsCyclesAndTheSummary) {
  Opened o;
  TablePanel& p = o.panel(3);
  show(p, harness::MemoryResult({}, 20), "10:00:00");
  EXPECT_EQ(p.StatusText(), "host 127.0.0.3  database sales  read at 10:00:00  no one waits on a lock");

  // 10 and 11 wait on each other; 13 waits on the prepared transaction 77,
  // 14 on one whose locks weren't found; 15 on 16, another role's session
  // that the role may neither see in full nor signal. Then the server's
  // sessions counted.
  std::vector<harness::MemoryResult::Cell> counts(20);
  counts[0] = "-1";
  counts[18] = "9,100,6,1,1,5,1";
  counts[19] = std::to_string(kClock);
  show(p,
       harness::MemoryResult({lockRow(10, "5", "11"),
                              lockRow(11, "9", "10"),
                              lockRow(13, "7", "0", "77"),
                              lockRow(14, "3", "0"),
                              lockRow(15, "2", "16"),
                              lockRow(16, std::nullopt, std::nullopt, std::nullopt, false, 1),
                              {"0",
                               "77",
                               "owner",
                               "sales",
                               "prepared",
                               std::nullopt,
                               "RowExclusiveLock",
                               "public.t",
                               std::nullopt,
                               std::nullopt,
                               std::nullopt,
                               std::nullopt,
                               "g\n1 and a much longer name than shows",
                               "f",
                               std::nullopt,
                               std::nullopt,
                               "t",
                               "0",
                               std::nullopt,
                               std::to_string(kClock)},
                              counts},
                             20),
       "10:00:02");
  // The first column's cells are padded alike, so that the tree draws the
  // same right-aligned (the column is never cut), and a long gid is cut.
  std::vector<std::string> trimmed;
  for (const std::string& cell : firstColumn(p)) {
    EXPECT_EQ(utf8::Width(cell), 45) << cell;
    trimmed.push_back(cell.substr(0, cell.find_last_not_of(' ') + 1));
  }
  EXPECT_EQ(trimmed, (std::vector<std::string>{"prepared transaction g 1 and a much longer n\u2026", "\u2514\u250013",
                                               "prepared transaction", "\u2514\u250014", "16", "\u2514\u250015", "11",
                                               "\u2514\u250010"}));
  EXPECT_EQ(p.Row(1)[3].text, "prepared");
  EXPECT_EQ(p.Row(1)[5].text, "RowExclusiveLock");
  EXPECT_EQ(p.Row(2)[4].text, "0:07");
  EXPECT_EQ(p.Row(5)[3].text, "-");  // hidden from the role
  EXPECT_EQ(p.Row(5)[7].text, "-");
  EXPECT_EQ(p.Row(7)[3].text, "cycle: active");
  EXPECT_EQ(p.Row(8)[3].text, "cycle: active");
  EXPECT_EQ(p.Row(6)[3].text, "active");
  EXPECT_NE(p.StatusText().find("5 blocked under 3 roots, 2 of them in a cycle"), std::string::npos) << p.StatusText();
  // On a narrow screen the tree's column stays whole: the other columns go.
  p.Focus();
  const auto narrow = drawPanel(p, 60, 16);
  EXPECT_EQ(inside(narrow[6]).rfind("\u2514\u250013 ", 0), 0u) << inside(narrow[6]);
  EXPECT_EQ(inside(narrow[9]).rfind("16 ", 0), 0u) << inside(narrow[9]);
  // Under the tab bar the server's sessions at a glance, as on the other panels.
  EXPECT_EQ(inside(drawPanel(p, 100, 16)[2]),
            "9/100 connections \u00b7 6 active \u00b7 1 idle \u00b7 1 idle in tx \u00b7 5 waiting "
            "\u00b7 1 hidden");

  // c and k: a prepared transaction is no session; a session the role may
  // not signal is refused; another is asked about, its query named.
  Gui& g = *o.g;
  g.HandleKey(rune('4'));
  p.Select(1);
  g.HandleKey(rune('k'));
  EXPECT_EQ(g.Notice(),
            "the highlighted row is the prepared transaction \"g 1 and a much longer "
            "name than shows\", not a session: "
            "COMMIT PREPARED or ROLLBACK PREPARED ends it");
  p.Select(3);
  g.HandleKey(rune('c'));
  EXPECT_EQ(g.Notice(),
            "the highlighted row is a prepared transaction, not a session: "
            "COMMIT PREPARED or ROLLBACK PREPARED ends it");
  p.Select(5);
  g.HandleKey(rune('k'));
  EXPECT_EQ(g.Question(), "");
  EXPECT_EQ(g.Notice().rfind("PID 16 is another role's session", 0), 0u) << g.Notice();
  p.Select(7);
  g.HandleKey(rune('k'));
  EXPECT_EQ(g.Question(), "End session PID 11 (u11 on sales: \"update 11\")? y/n");
}

TEST(Keys, MinusAndPlusHalveAndDoubleThePeriodWithinItsBounds) {
  Opened o;
  Gui& g = *o.g;
  EXPECT_EQ(g.Period(), "");
  struct Step {
    char32_t key;
    int times;
    std::string said;
  };
  const std::vector<Step> steps = {
      {'-', 1, "every 1 s"}, {'-', 1, "every 0.5 s"}, {'-', 50, "every 0.5 s"}, {'+', 2, ""},
      {'+', 1, "every 4 s"}, {'+', 50, "every 60 s"}, {'-', 5, "every 1.8 s"},
  };
  for (const auto& step : steps) {
    for (int i = 0; i < step.times; ++i) EXPECT_TRUE(g.HandleKey(rune(step.key)));
    EXPECT_EQ(g.Period(), step.said) << static_cast<char>(step.key) << " x" << step.times;
  }
  EXPECT_NE(o.panel(1).StatusText().find("  every 1.8 s"), std::string::npos) << o.panel(1).StatusText();
}

// The server's clock at a detail read: 2026-01-01 12:00:00 UTC, in
// microseconds since 1970.
constexpr int64_t kServerNow = 1767268800000000;

using Cell = harness::MemoryResult::Cell;

// A row of the detail's statement: its kind (0 the session, 1 a lock, 2 a
// progress view's column), its order, then its texts (nulls after them).
std::vector<Cell> detailRow(int kind, int order, std::vector<Cell> texts) {
  std::vector<Cell> row{std::to_string(kind), std::to_string(order)};
  for (auto& t : texts) row.push_back(std::move(t));
  row.resize(28);
  return row;
}

// The session's row of the detail of `a`: its backend began an hour before
// the server's now, its transaction 65 seconds before, its query and state
// a.Seconds before; track_activity_query_size is `querySize`.
std::vector<Cell> sessionDetail(const model::Activity& a, int querySize = 1024) {
  auto ago = [](int64_t seconds) { return std::to_string(kServerNow - seconds * 1000000); };
  std::string blockers;
  for (int64_t pid : a.BlockedBy) blockers += (blockers.empty() ? "" : ",") + std::to_string(pid);
  const size_t blank = a.Wait.find(' ');
  const int64_t since = a.Seconds.value_or(0);
  return detailRow(0, 0,
                   {std::to_string(a.Pid),
                    a.Username,
                    a.Database,
                    a.Application,
                    a.Client,
                    "5000",
                    std::nullopt,
                    a.BackendType.empty() ? "client backend" : a.BackendType,
                    a.State,
                    a.Wait.empty() ? std::nullopt : Cell(a.Wait.substr(0, blank)),
                    a.Wait.empty() ? std::nullopt : Cell(a.Wait.substr(blank + 1)),
                    a.BackendStart ? Cell(std::to_string(*a.BackendStart)) : std::nullopt,
                    ago(65),
                    ago(since),
                    ago(since),
                    std::to_string(kServerNow),
                    std::nullopt,
                    "745",
                    std::nullopt,
                    a.Query,
                    std::to_string(a.Query.size()),
                    std::to_string(querySize),
                    a.Self ? "true" : "false",
                    blockers,
                    std::nullopt,
                    std::to_string(a.Signal)});
}

// A lock's row: its kind, mode and whether granted, then what it is on.
std::vector<Cell> lockDetail(const std::string& type, const std::string& mode, bool granted, std::vector<Cell> on) {
  std::vector<Cell> texts{type, mode, granted ? "true" : "false"};
  for (auto& c : on) texts.push_back(std::move(c));
  return detailRow(1, granted ? 1 : 0, std::move(texts));
}

// Shows `rows` on the detail view as a read ending at `at`.
void showDetail(DetailView& d, std::vector<std::vector<Cell>> rows, const std::string& at = "10:00:02") {
  auto shaped = d.MakeShaper(150000)(harness::MemoryResult(std::move(rows), 28));
  ASSERT_TRUE(shaped.ok()) << shaped.error().message();
  d.Show(std::move(shaped).value(), at);
}

// The sessions of someSessions() with what a detail read adds: backend
// starts, and a query of several lines for PID 102.
std::vector<model::Activity> detailedSessions() {
  auto rows = someSessions();
  for (auto& a : rows) a.BackendStart = kServerNow - 3600000000 - a.Pid;
  rows[1].Wait = "Lock relation";
  rows[1].Query =
      "select o.id, sum(l.amount)\n  from orders o\n  join lines l on l.order_id = o.id\n"
      " where o.customer = 42\n group by o.id";
  rows[3].Signal = 2;  // 104: a superuser's session
  return rows;
}

// A monitor on a scripted source (Start fails without a terminal, after
// building the screen), on the sessions panel with detailedSessions(), the
// clock in UTC.
struct WithDetail {
  LogDir log;
  NoTerminal none;
  harness::ScopedEnv utc{std::map<std::string, std::string>{{"TZ", "UTC"}}};
  std::shared_ptr<harness::FakeSource> source = std::make_shared<harness::FakeSource>();
  std::unique_ptr<Gui> g;
  WithDetail() {
    tzset();
    g = Gui::New(source);
    g->Start();
    g->HandleKey(tui::Key::Rune('2'));
    show(sessions(), sessionsResult(detailedSessions()), "10:00:00");
    sessions().Focus();
  }
  ~WithDetail() { tzset(); }
  TablePanel& sessions() { return dynamic_cast<TablePanel&>(*g->State().panels.panel.at(1)); }
  // Enter on the row of `pid`.
  DetailView& open(const std::string& pid) {
    for (int row = 1; row < sessions().RowCount(); ++row) {
      if (sessions().SelectedKey() == pid) break;
      sessions().HandleKey(tui::Key::Named(tui::KeyCode::kDown));
    }
    EXPECT_EQ(sessions().SelectedKey(), pid);
    EXPECT_TRUE(g->HandleKey(tui::Key::Named(tui::KeyCode::kEnter)));
    EXPECT_NE(g->Detail(), nullptr);
    return *g->Detail();
  }
  // The detail of `a` read, with these rows after its own.
  void read(const model::Activity& a, std::vector<std::vector<Cell>> more = {}) {
    more.insert(more.begin(), sessionDetail(a));
    showDetail(*g->Detail(), std::move(more));
  }
};

// The locks of PID 102: the one it waits for, and one it holds.
std::vector<std::vector<Cell>> locksOf102() {
  return {lockDetail("relation", "AccessShareLock", false, {"sales", "public.orders", "16385"}),
          lockDetail("virtualxid", "ExclusiveLock", true,
                     {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "3/14"})};
}

TEST(Detail, TheLayoutAtASmallAndALargeSize) {
  WithDetail w;
  DetailView& d = w.open("102");
  EXPECT_EQ(d.Pid(), 102);
  // Before its first read, what the panel gave.
  EXPECT_EQ(drawPanel(w.sessions(), 60, 12), (std::vector<std::string>{
                                                 "╔══════════════════════════════════════════════════════════╗",
                                                 "║  1 ActiveSessions   2 Sessions   3 Databases   4 Locks   ║",
                                                 "║PID 102  App_Reader on sales                              ║",
                                                 "║user              App_Reader                              ║",
                                                 "║database          sales                                   ║",
                                                 "║                                                          ║",
                                                 "║not read yet                                              ║",
                                                 "║                                                          ║",
                                                 "║                                                          ║",
                                                 "║                                                          ║",
                                                 "║host db1  database sales  PID 102                         ║",
                                                 "╚══════════════════════════════════════════════════════════╝",
                                             }));
  // Read: the first lines, and the status line says which are in view.
  w.read(detailedSessions()[1], locksOf102());
  EXPECT_EQ(drawPanel(w.sessions(), 60, 12), (std::vector<std::string>{
                                                 "╔══════════════════════════════════════════════════════════╗",
                                                 "║  1 ActiveSessions   2 Sessions   3 Databases   4 Locks   ║",
                                                 "║PID 102  App_Reader on sales                              ║",
                                                 "║user              App_Reader                              ║",
                                                 "║database          sales                                   ║",
                                                 "║application       psql                                    ║",
                                                 "║client            10.0.0.9 port 5000                      ║",
                                                 "║backend type      client backend                          ║",
                                                 "║state             active                                  ║",
                                                 "║host db1  database sales  read at 10:00:02  PID 102       ║",
                                                 "║lines 1-6 of 29                                           ║",
                                                 "╚══════════════════════════════════════════════════════════╝",
                                             }));
  // Where it all fits: every line, the query's as it was written.
  const std::vector<std::string> lines = {
      "PID 102  App_Reader on sales",
      "user              App_Reader",
      "database          sales",
      "application       psql",
      "client            10.0.0.9 port 5000",
      "backend type      client backend",
      "state             active",
      "wait event        Lock relation",
      "backend start     2026-01-01 10:59:59, 1:00:00 ago",
      "transaction start 2026-01-01 11:58:55, 1:05 ago",
      "query start       2026-01-01 11:59:55, 0:05 ago",
      "state change      2026-01-01 11:59:55, 0:05 ago",
      "backend xid       none",
      "backend xmin      745",
      "leader PID        none",
      "waits for         PID 104",
      "waited for by     none",
      "",
      "Locks: 1 held, 1 waited for",
      "  waits for  AccessShareLock          relation public.orders",
      "  holds      ExclusiveLock            virtual transaction 3/14",
      "",
      "Query: 116 bytes",
      "select o.id, sum(l.amount)",
      "  from orders o",
      "  join lines l on l.order_id = o.id",
      " where o.customer = 42",
      " group by o.id",
  };
  auto screen = drawPanel(w.sessions(), 120, 40);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(inside(screen[2 + i]), lines[i]) << i;
  for (size_t i = 2 + lines.size(); i < 38; ++i) EXPECT_EQ(inside(screen[i]), "") << i;
  EXPECT_EQ(inside(screen[38]), "host db1  database sales  read at 10:00:02  PID 102");
  for (const auto& row : screen) EXPECT_EQ(utf8::Width(row), 120) << row;
}

TEST(Detail, ScrollingKeepsTheTitleAndSaysWhichLinesAreInView) {
  WithDetail w;
  w.open("102");
  w.read(detailedSessions()[1], locksOf102());
  drawPanel(w.sessions(), 60, 12);  // 6 lines of 29 in view
  const DetailView& d = *w.g->Detail();
  struct Step {
    tui::KeyCode key;
    int offset;
    std::string first;  // the first line under the title
  };
  const std::vector<Step> steps = {
      {tui::KeyCode::kDown, 1, "database          sales"},
      {tui::KeyCode::kPageDown, 7, "backend start     2026-01-01 10:59:59, 1:00:00 ago"},
      {tui::KeyCode::kEnd, 23, "Query: 116 bytes"},
      {tui::KeyCode::kDown, 23, "Query: 116 bytes"},
      {tui::KeyCode::kUp, 22, ""},
      {tui::KeyCode::kPageUp, 16, ""},
      {tui::KeyCode::kHome, 0, "user              App_Reader"},
      {tui::KeyCode::kUp, 0, "user              App_Reader"},
  };
  for (const auto& step : steps) {
    EXPECT_TRUE(w.g->HandleKey(tui::Key::Named(step.key)));
    auto screen = drawPanel(w.sessions(), 60, 12);
    EXPECT_EQ(d.Offset(), step.offset);
    EXPECT_EQ(inside(screen[2]), "PID 102  App_Reader on sales");
    EXPECT_EQ(inside(screen[3]), step.first) << step.offset;
    EXPECT_EQ(inside(screen[10]),
              "lines " + std::to_string(step.offset + 1) + "-" + std::to_string(step.offset + 6) + " of 29");
  }
  // The movement keys moved the view, never the panel's row under it.
  EXPECT_EQ(w.sessions().SelectedKey(), "102");
}

TEST(Detail, EscapeEnterAndTheTabsGoBackToThePanelAsItWasLeft) {
  WithDetail w;
  Gui& g = *w.g;
  TablePanel& p = w.sessions();
  ASSERT_TRUE(p.SetFilter("user=app").ok());
  p.NextSort();
  p.HandleKey(tui::Key::Named(tui::KeyCode::kDown));
  const std::vector<std::string> rows = firstColumn(p);
  const std::string selected = p.SelectedKey();
  const auto before = drawPanel(p, 100, 20);
  const std::vector<tui::Key> closing = {tui::Key::Named(tui::KeyCode::kEscape), tui::Key::Named(tui::KeyCode::kEnter)};
  for (const tui::Key& key : closing) {
    ASSERT_TRUE(g.HandleKey(tui::Key::Named(tui::KeyCode::kEnter)));
    ASSERT_NE(g.Detail(), nullptr);
    EXPECT_EQ(g.Detail()->Pid(), std::stoll(selected));
    // The panel's own keys do nothing meanwhile; the monitor's work.
    for (char32_t r : {U's', U'S', U'/', U'i'}) EXPECT_TRUE(g.HandleKey(tui::Key::Rune(r)));
    EXPECT_EQ(g.Prompt(), nullptr);
    EXPECT_FALSE(p.IdleHidden());
    EXPECT_TRUE(g.HandleKey(tui::Key::Rune('-')));
    EXPECT_EQ(g.Period(), "every 1 s");
    EXPECT_NE(g.Detail()->StatusText().find("  every 1 s"), std::string::npos) << g.Detail()->StatusText();
    EXPECT_TRUE(g.HandleKey(tui::Key::Rune('+')));
    EXPECT_EQ(g.Period(), "");
    EXPECT_TRUE(g.HandleKey(key));
    EXPECT_EQ(g.Detail(), nullptr);
    EXPECT_EQ(p.FilterText(), "USER=app");
    EXPECT_EQ(firstColumn(p), rows);
    EXPECT_EQ(p.SelectedKey(), selected);
    EXPECT_EQ(drawPanel(p, 100, 20), before);
  }
  // A panel's tab closes the view and goes there.
  g.HandleKey(tui::Key::Named(tui::KeyCode::kEnter));
  g.HandleKey(tui::Key::Rune('3'));
  EXPECT_EQ(g.Detail(), nullptr);
  EXPECT_EQ(g.State().panels.currentPanel, 2);
  g.HandleKey(tui::Key::Rune('2'));
  g.HandleKey(tui::Key::Named(tui::KeyCode::kEnter));
  g.HandleKey(tui::Key::Named(tui::KeyCode::kTab));
  EXPECT_EQ(g.Detail(), nullptr);
  EXPECT_EQ(g.State().panels.currentPanel, 2);
  // Enter on a panel without sessions opens nothing.
  g.HandleKey(tui::Key::Rune('1'));
  EXPECT_FALSE(g.HandleKey(tui::Key::Named(tui::KeyCode::kEnter)));
  EXPECT_EQ(g.Detail(), nullptr);
}

TEST(Detail, CancelAndEndActOnTheSessionInViewAsTheReadGaveIt) {
  struct Case {
    std::string pid;
    char32_t key;
    std::string question;  // empty when refused
    std::string notice;
  };
  const std::vector<Case> cases = {
      {"102", U'k',
       "End session PID 102 (App_Reader on sales: \"select o.id, sum(l.amount) from orders o\u2026\")? y/n", ""},
      {"103", U'c', "Cancel the query of PID 103 (report on stats: \"select 103\")? y/n", ""},
      {"104", U'k', "", "PID 104 is a superuser's session: only a superuser may cancel or end it"},
      {"105", U'k', "", "PID 105 is this monitor's own session: it is left alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pid);
    WithDetail w;
    Gui& g = *w.g;
    // The same question, or the same refusal, as on the panel's row.
    w.open(c.pid);
    g.HandleKey(tui::Key::Named(tui::KeyCode::kEscape));
    EXPECT_TRUE(g.HandleKey(tui::Key::Rune(c.key)));
    EXPECT_EQ(g.Question(), c.question);
    EXPECT_EQ(g.Notice(), c.notice);
    g.HandleKey(tui::Key::Rune('n'));
    w.open(c.pid);
    model::Activity read;
    for (const auto& a : detailedSessions()) {
      if (std::to_string(a.Pid) == c.pid) read = a;
    }
    w.read(read);
    // A read of the panel that was out comes back without the session: the
    // panel's row moves to another, the view's session stays.
    std::vector<model::Activity> rest;
    for (const auto& a : detailedSessions()) {
      if (std::to_string(a.Pid) != c.pid) rest.push_back(a);
    }
    show(w.sessions(), sessionsResult(rest), "10:00:02");
    ASSERT_NE(w.sessions().SelectedKey(), c.pid);
    EXPECT_TRUE(g.HandleKey(tui::Key::Rune(c.key)));
    EXPECT_EQ(g.Question(), c.question);
    EXPECT_EQ(g.Notice(), c.notice);
    if (c.question.empty()) continue;
    const size_t ran = w.source->Statements().size();
    EXPECT_TRUE(g.HandleKey(tui::Key::Rune('y')));
    ASSERT_EQ(w.source->Statements().size(), ran + 1);
    // With the backend start and the user the read gave, so that a later
    // session given the same PID is left alone.
    const database::Statement& sent = w.source->Statements().back();
    EXPECT_NE(sent.sql.find(c.key == U'k' ? "pg_terminate_backend" : "pg_cancel_backend"), std::string::npos);
    EXPECT_EQ(sent.params,
              (std::vector<std::optional<std::string>>{c.pid, std::to_string(*read.BackendStart), read.Username}));
    EXPECT_NE(g.Detail(), nullptr) << "the view stays open";
  }
}

TEST(Detail, ASessionThatEndsOrWhosePidNamesALaterOneKeepsItsLastDetail) {
  for (const bool reused : {false, true}) {
    SCOPED_TRACE(reused ? "PID reused" : "PID gone");
    WithDetail w;
    DetailView& d = w.open("102");
    const model::Activity first = detailedSessions()[1];
    w.read(first, locksOf102());
    const std::string detail = d.Text();
    model::Activity later = first;
    later.BackendStart = kServerNow;
    later.Query = "select 'someone else'";
    if (reused) {
      w.read(later);
    } else {
      showDetail(d, {}, "10:00:04");
    }
    EXPECT_TRUE(d.Ended());
    EXPECT_EQ(d.Title(), "PID 102  App_Reader on sales  session ended");
    EXPECT_EQ(d.Text(), detail);
    EXPECT_EQ(d.Query(), first.Query);
    EXPECT_NE(d.StatusText().find("  PID 102: session ended"), std::string::npos) << d.StatusText();
    // It stays ended, whatever a read of the PID finds later.
    w.read(first);
    EXPECT_TRUE(d.Ended());
    // c and k still name the session that was: the server finds it gone.
    EXPECT_EQ(d.Target().BackendStart, first.BackendStart);
  }
}

TEST(Detail, YCopiesTheQueryAsTheServerGaveItAndRefusesOverAHundredThousandBytes) {
  WithDetail w;
  Gui& g = *w.g;
  std::vector<std::string> written;
  g.SetClipboardWriter([&](std::string_view bytes) {
    written.emplace_back(bytes);
    return status::Error();
  });
  w.open("102");
  EXPECT_TRUE(g.HandleKey(tui::Key::Rune('y')));
  EXPECT_EQ(g.Notice(), "no query read yet");
  model::Activity a = detailedSessions()[1];
  struct Case {
    std::string query;
    std::string notice;
    bool copied;
  };
  const std::vector<Case> cases = {
      {"select '\xff\xfe' /* \x1b[2J */\r\n\tfrom t", "query copied (31 bytes)", true},
      {std::string(kLongestCopy, 'x'), "query copied (100000 bytes)", true},
      {std::string(kLongestCopy + 1, 'x'),
       "query not copied: its 100001 bytes are more than the 100000 a terminal takes", false},
      {"", "no query to copy", false},
  };
  for (const auto& c : cases) {
    a.Query = c.query;
    w.read(a);
    written.clear();
    EXPECT_TRUE(g.HandleKey(tui::Key::Rune('y')));
    EXPECT_EQ(g.Notice(), c.notice);
    ASSERT_EQ(written.size(), c.copied ? 1u : 0u);
    if (c.copied) {
      EXPECT_EQ(written[0], "\x1b]52;c;" + base64::Encode(c.query) + "\a");
    }
  }
  // A terminal that takes nothing: the notice says so.
  a.Query = "select 1";
  w.read(a);
  g.SetClipboardWriter([](std::string_view) { return status::Error::Fail("input/output error"); });
  g.HandleKey(tui::Key::Rune('y'));
  EXPECT_EQ(g.Notice(), "query not copied: input/output error");
}

TEST(Detail, ThePidGoesAsAParameterAndARefusedPartIsLeftOutSayingWhy) {
  WithDetail w;
  DetailView& d = w.open("102");
  const database::Statement st = d.Statement(150000);
  EXPECT_EQ(st.params, (std::vector<std::optional<std::string>>{"102"}));
  EXPECT_EQ(st.sql.find("102"), std::string::npos);
  EXPECT_NE(st.sql.find("$1::integer"), std::string::npos);
  // Every catalog name qualified: each word that begins with pg_ is
  // pg_catalog, but in a quoted literal (a role's name).
  for (size_t at = st.sql.find("pg_"); at != std::string::npos; at = st.sql.find("pg_", at + 1)) {
    const char before = at == 0 ? ' ' : st.sql[at - 1];
    if (std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '.' || before == '\'') {
      continue;
    }
    EXPECT_EQ(st.sql.compare(at, 11, "pg_catalog."), 0) << st.sql.substr(at, 30);
  }

  // Refused pg_locks: read again at once without it; the rest is shown.
  EXPECT_TRUE(d.ShowError(status::Error::Fail("ERROR:  permission denied for view pg_locks", "42501"), "10:00:02"));
  EXPECT_FALSE(d.Failed());
  const std::string sql = d.Statement(150000).sql;
  EXPECT_EQ(sql.find("pg_locks"), std::string::npos);
  EXPECT_NE(sql.find("pg_blocking_pids"), std::string::npos);
  EXPECT_NE(sql.find("pg_stat_progress_vacuum"), std::string::npos);
  w.read(detailedSessions()[1]);
  EXPECT_NE(d.Text().find("\nLocks: not readable by this role: ERROR: permission denied for view pg_locks\n"),
            std::string::npos)
      << d.Text();
  EXPECT_NE(d.Text().find("\nwaits for         PID 104\n"), std::string::npos) << d.Text();

  // A refusal of nothing it can leave out is the read's error.
  EXPECT_TRUE(d.ShowError(status::Error::Fail("permission denied for function pg_blocking_pids", "42501"), "t"));
  EXPECT_TRUE(d.ShowError(status::Error::Fail("permission denied for view pg_stat_activity", "42501"), "t"));
  EXPECT_EQ(d.Statement(150000).sql.find("pg_stat_progress"), std::string::npos);
  EXPECT_FALSE(d.ShowError(status::Error::Fail("permission denied for view pg_stat_activity", "42501"), "10:00:06"));
  EXPECT_TRUE(d.Failed());
  EXPECT_NE(d.StatusText().find("  error at 10:00:06: permission denied for view pg_stat_activity"), std::string::npos)
      << d.StatusText();
}

TEST(Detail, ControlsAndBytesOfAnotherEncodingShowVisiblyInsideTheFrame) {
  WithDetail w;
  w.open("102");
  model::Activity a = detailedSessions()[1];
  a.Application = "app\x1b]0;title\x07\xff";
  a.Query =
      "select '\xff\xfe' /* \x1b[2J\x1b[31m red */,\r\n\t'\xe9t\xe9' \x9b"
      "1m\rdone";
  w.read(a);
  auto screen = drawPanel(w.sessions(), 60, 40);
  for (const auto& row : screen) {
    EXPECT_EQ(utf8::Width(row), 60) << row;
    EXPECT_TRUE(utf8::Valid(row)) << row;
  }
  std::vector<std::string> shown;
  for (const auto& row : screen) shown.push_back(inside(row));
  auto has = [&](const std::string& line) { return std::find(shown.begin(), shown.end(), line) != shown.end(); };
  EXPECT_TRUE(has("application       app\\x1b]0;title\\a\\xff"));
  EXPECT_TRUE(has("select '\\xff\\xfe' /* \\x1b[2J\\x1b[31m red */,"));
  EXPECT_TRUE(has("        '\\xe9t\\xe9' \\x9b1m\\rdone"));
}

// A monitor on a scripted source, on a pseudo-terminal: the first read
// answers, the sessions panel's read never does until the monitor has
// ended and is gone; then its answer arrives. Nothing of the monitor may be
// touched by it (the sanitizers' build stops the child if it is).
TEST(MonitorLoop, AReadThatAnswersAfterTheMonitorEndedReachesNothing) {
  harness::TempDir logs;
  harness::PtyOptions options;
  options.cols = 100;
  options.rows = 20;
  harness::PtyProcess child(
      [&]() -> int {
        settings::Global().SetDefault("logsDirectory", logs.path());
        settings::Global().SetDefault("logfile", "log");
        auto source = std::make_shared<harness::FakeSource>();
        source->Then(harness::FakeSource::Rows({{"ann", "2"}}));
        source->Then(harness::FakeSource::Hang());
        {
          auto g = Gui::New(source);
          if (!g->Start().ok()) return 2;
        }
        // The monitor is gone; the answer comes now.
        if (!source->Release(harness::FakeSource::Rows({{"9", "late"}}))) return 3;
        return source->Abandoned() > 0 ? 0 : 4;
      },
      options);
  ASSERT_TRUE(child.WaitFor("ann")) << harness::Visible(child.Output());
  child.Write("2");
  ASSERT_TRUE(child.WaitFor("QUERY")) << harness::Visible(child.Output());
  // Past a refresh: the status line counts the wait, the keys stay live.
  ASSERT_TRUE(child.WaitFor("waiting for the server for 2 s", 5)) << harness::Visible(child.Output());
  child.Write("?");
  ASSERT_TRUE(child.WaitFor("Keys of the monitor")) << harness::Visible(child.Output());
  child.Write("\x03");
  EXPECT_EQ(child.Wait(), 0) << harness::Visible(child.Output());
  EXPECT_TRUE(child.ModesRestored());
}

}  // namespace
}  // namespace gui
