// The session monitor end to end: `vantrel load` in a real terminal (tmux)
// against real PostgreSQL servers, from the chooser to Ctrl+C.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "lib/utf8/utf8.h"
#include "tests/harness/db_fixture.h"
#include "tests/harness/profile.h"
#include "tests/harness/tempdir.h"
#include "tests/harness/tmux.h"

namespace {

using Clock = std::chrono::steady_clock;

// The count shown for `user` in the table, or -1 when the user has no row.
int shownCount(const std::string& screen, const std::string& user) {
  // A row counts when it starts with the frame's edge, the whole name and a blank. The blank keeps
  // vm_a from matching a row for vm_ab, and the number is read past the padding.
  for (const auto& l : harness::Lines(screen)) {
    std::string start = "║" + user + " ";
    if (l.rfind(start, 0) != 0) continue;
    std::istringstream in(l.substr(start.size()));
    int n = -1;
    in >> n;
    return n;
  }
  return -1;
}

// Waits until the table shows `count` for `user`.
bool waitForCount(harness::Tmux& t, const std::string& user, int count, double seconds) {
  // Looks at the screen every 50 ms until the deadline. It returns false at the end instead of
  // failing, so that the caller can report its own line and the screen.
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (Clock::now() < deadline) {
    if (shownCount(t.Capture(), user) == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Starts `vantrel load`, chooses the only profile and waits for the monitor.
void openMonitor(harness::Tmux& t, const std::string& profile) {
  // A failed ASSERT leaves just this helper, and the calling test goes on. Callers that can't go
  // on without the monitor wrap the call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(t.WaitFor("[x] " + profile)) << t.Capture();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("1 ActiveSessions")) << t.Capture();
}

// Ctrl+C ends the monitor at once with exit status 0 and the terminal as it was.
void endWithCtrlC(harness::Tmux& t) {
  // The clock starts before the key is sent. The wait allows five seconds although the limit is
  // one, so a slow end is reported as slow and not as no end at all.
  auto start = Clock::now();
  t.Keys({"C-c"});
  auto status = t.WaitExit(5);
  ASSERT_TRUE(status.has_value()) << t.Capture();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(*status, 0);
  // The monitor switches the terminal to its own mode, and the settings after it must equal those
  // noted before it started.
  EXPECT_EQ(t.SttyAfter(), t.SttyBefore());
}

std::string logOf(const harness::TempDir& home) { return harness::ReadFileIfExists(home / ".vantrel/logs/log"); }

// The records the load road writes, in this order.
void expectMonitorRecords(const std::string& log, const std::string& profile) {
  size_t loaded = log.find("level=info msg=\"config loading to ui\" loaded=" + profile + "\n");
  size_t panels = log.find("level=info msg=\"got this far\" initPanels=ran\n");
  size_t init = log.find("level=info msg=\"got this far\" init=ran\n");
  // A missing record gives npos, the largest size_t, which could satisfy one of the order checks
  // below; so each record must be found first.
  ASSERT_NE(loaded, std::string::npos) << log;
  ASSERT_NE(panels, std::string::npos) << log;
  ASSERT_NE(init, std::string::npos) << log;
  EXPECT_LT(loaded, panels) << log;
  EXPECT_LT(panels, init) << log;
}

TEST(Monitor, ShowsEachUsersSessionsAndFollowsNewOnes) {
  auto srv = dbfixture::SharedServer();
  // Other tests use the same server, so the role names are made unique. The sessions are declared
  // after their roles and are thus destroyed before them.
  dbfixture::Role a(srv.dir, dbfixture::UniqueName("vm_a"), "pw a");
  dbfixture::Role b(srv.dir, dbfixture::UniqueName("vm_b"), "pw b");
  dbfixture::IdleSessions as(srv.host, a.name(), a.password(), srv.db, 3);
  dbfixture::IdleSessions bs(srv.host, b.name(), b.password(), srv.db, 1);
  // The server must list the sessions before the monitor starts, or the short wait for the first
  // table would also have to cover their logins.
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, a.name(), 3));
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, b.name(), 1));

  harness::TempDir home;
  harness::WriteProfile(home, "shared", srv.host, srv.db, srv.user, srv.password);
  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 100, 50));
  openMonitor(t, "shared");
  ASSERT_TRUE(waitForCount(t, a.name(), 3, 2)) << t.Capture();
  std::string screen = t.Capture();
  auto rows = harness::Lines(screen);
  EXPECT_EQ(
      rows[0], "╔" + [] {
        std::string s;
        for (int i = 0; i < 98; ++i) s += "═";
        return s;
      }() + "╗");
  EXPECT_EQ(rows[1].rfind("║  1 ActiveSessions ", 0), 0u) << screen;
  EXPECT_EQ(rows[2].rfind("║USER ", 0), 0u) << screen;
  EXPECT_NE(rows[2].find(" SESSIONS"), std::string::npos) << screen;
  EXPECT_EQ(shownCount(screen, b.name()), 1) << screen;
  // At least one, not exactly one: the shared user may have sessions of other tests besides the
  // monitor's own.
  EXPECT_GE(shownCount(screen, srv.user), 1) << screen;
  EXPECT_NE(screen.find("host " + srv.host + "  database " + srv.db + "  read at "), std::string::npos) << screen;

  // The tab is highlighted (reverse video), the header bold.
  std::string coloured = t.Capture(true);
  // The escape is expected right before the text, so this also checks that the highlight starts at
  // the tab's number and not at the blanks before it.
  EXPECT_NE(coloured.find("\x1b[7m1 ActiveSessions"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find("\x1b[1mUSER"), std::string::npos) << coloured;

  // Two more sessions show within a refresh or two.
  dbfixture::IdleSessions more(srv.host, b.name(), b.password(), srv.db, 2);
  // One session from before and these two make three. The server is asked first, so that a failure
  // of the next check points to the monitor.
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, b.name(), 3));
  EXPECT_TRUE(waitForCount(t, b.name(), 3, 5)) << t.Capture();

  // q and Escape don't end the monitor.
  t.Keys({"q", "Escape"});
  // Here the missing exit status is the wanted result: the monitor must still be running after
  // half a second.
  EXPECT_FALSE(t.WaitExit(0.5).has_value());
  EXPECT_NE(t.Capture().find("1 ActiveSessions"), std::string::npos);

  endWithCtrlC(t);
  expectMonitorRecords(logOf(home), "shared");
}

TEST(Monitor, ARoleWithAZeroWidthSpaceShowsApartFromItsLookalike) {
  auto srv = dbfixture::SharedServer();
  const std::string plain = dbfixture::UniqueName("vm_zw");
  const std::string hidden = plain + "\u200b";  // the same name and a zero-width space
  dbfixture::Role a(srv.dir, plain, "pw");
  // The name goes into SQL inside double quotes, as an unquoted identifier is open to how the
  // server's parser treats the extra character. Logins use the name without the quotes.
  dbfixture::Role b(srv.dir, "\"" + hidden + "\"", "pw");
  dbfixture::IdleSessions as(srv.host, plain, "pw", srv.db, 2);
  dbfixture::IdleSessions bs(srv.host, hidden, "pw", srv.db, 1);
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, plain, 2));
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, hidden, 1));

  harness::TempDir home;
  harness::WriteProfile(home, "shared", srv.host, srv.db, srv.user, srv.password);
  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path()));
  openMonitor(t, "shared");
  ASSERT_TRUE(waitForCount(t, plain + "\\u200b", 1, 3)) << t.Capture();
  // shownCount wants a blank right after the name, so the row with the escape isn't taken for the
  // plain one, and the counts 2 and 1 stay apart.
  EXPECT_EQ(shownCount(t.Capture(), plain), 2) << t.Capture();
  endWithCtrlC(t);
}

// `vantrel load` in tmux on a server of the test's own whose profile is
// `profile`; Open chooses it and waits for the first table.
struct PrivateMonitor {
  // Members are destroyed in reverse order: the terminal goes first, then the home directory, then
  // the server it was reading from.
  dbfixture::PrivateServer srv;
  harness::TempDir home;
  std::unique_ptr<harness::Tmux> tmux;

  explicit PrivateMonitor(const std::string& profile) : profile_(profile) {
    harness::WriteProfile(home, profile, srv.host(), srv.db(), srv.user(), srv.password());
    // The command starts here and waits in the chooser until Open is called. The chooser leaves by
    // itself after its 60-second countdown, so whatever a test prepares in between has to be done
    // sooner.
    tmux = std::make_unique<harness::Tmux>(VANTREL_BIN " load", harness::InHome(home.path()));
  }
  // Kept apart from the constructor so that a test can first change the server, and because the
  // ASSERT macros can't be used in a constructor.
  void Open() {
    openMonitor(*tmux, profile_);
    ASSERT_TRUE(waitForCount(*tmux, srv.user(), 1, 2)) << tmux->Capture();
  }

 private:
  std::string profile_;
};

TEST(Monitor, ShowsTheErrorWhileTheServerIsDownKeepingTheRowsAndRecovers) {
  PrivateMonitor m("private");
  ASSERT_NO_FATAL_FAILURE(m.Open());
  auto& srv = m.srv;
  auto& t = *m.tmux;

  srv.Stop();
  // The status line changes at the first read that fails after the stop, so the wait covers more
  // than one refresh period of two seconds.
  ASSERT_TRUE(t.WaitFor("error at", 5)) << t.Capture();
  std::string screen = t.Capture();
  // The error alone isn't enough: the line must also give the time of the rows still shown, as
  // they are no longer current.
  EXPECT_NE(screen.find("  rows of "), std::string::npos) << screen;
  EXPECT_NE(screen.find("refused"), std::string::npos) << screen;
  EXPECT_EQ(shownCount(screen, srv.user()), 1) << "the rows read before stay: " << screen;

  srv.Start();
  // The same monitor must connect to the restarted server by itself; no key is sent.
  ASSERT_TRUE(t.WaitFor("  read at ", 5)) << t.Capture();
  EXPECT_EQ(t.Capture().find("error at"), std::string::npos);
  EXPECT_EQ(shownCount(t.Capture(), srv.user()), 1);

  srv.Stop();  // Ctrl+C ends the monitor all the same while the server is away
  ASSERT_TRUE(t.WaitFor("error at", 5)) << t.Capture();
  endWithCtrlC(t);
}

TEST(Monitor, CtrlCEndsAtOnceWhileAReadHangs) {
  PrivateMonitor m("frozen");
  ASSERT_NO_FATAL_FAILURE(m.Open());
  auto& srv = m.srv;
  auto& t = *m.tmux;

  // Freeze the server process behind the monitor's connection: the next read
  // waits for an answer that doesn't come.
  std::string pid = dbfixture::Psql(srv.dir(), "select pid from pg_stat_activity where usename = '" + srv.user() + "'");
  // atoi stops at the line feed after the number and gives 0 when there is no number. The check
  // that follows matters: kill with 0 would stop the test's own process group.
  int backend = std::atoi(pid.c_str());
  ASSERT_GT(backend, 0) << pid;
  ASSERT_EQ(kill(backend, SIGSTOP), 0);
  // Longer than the two-second refresh period, so at least one read has started and is stuck by
  // now.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // a read is under way
  endWithCtrlC(t);
  // Runs even when the helper above fails, since its ASSERT leaves the helper alone. Without it
  // the stopped process would still be there when the server is shut down with `m`.
  kill(backend, SIGCONT);
}

TEST(Monitor, UnreachableHostGivesTheFramedScreenWithTheErrorAndRedrawsOnResize) {
  harness::TempDir home;
  // A loopback address on which the test expects nothing to listen, so the connection is refused
  // at once instead of timing out.
  harness::WriteProfile(home, "nowhere", "127.0.0.3", "sales", "ann", "pw");
  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 80, 20));
  openMonitor(t, "nowhere");
  ASSERT_TRUE(t.WaitFor("refused")) << t.Capture();
  std::string screen = t.Capture();
  EXPECT_NE(screen.find("║host 127.0.0.3  database sales  error at "), std::string::npos) << screen;
  EXPECT_EQ(harness::Lines(screen)[2].rfind("║USER ", 0), 0u) << screen;
  // With 80 columns, an empty table row is 78 blanks between the two edges.
  EXPECT_EQ(harness::Lines(screen)[3], "║" + std::string(78, ' ') + "║") << "no rows: " << screen;

  // The top and bottom edges are built whole, while the rows between them stand just for their
  // number; their edges are checked in the loop below.
  auto frame = [](int cols, int rows) {
    std::vector<std::string> want;
    std::string h;
    for (int i = 0; i < cols - 2; ++i) h += "═";
    want.push_back("╔" + h + "╗");
    for (int i = 0; i < rows - 2; ++i) want.push_back("║");
    want.push_back("╚" + h + "╝");
    return want;
  };
  // One size smaller than the first screen and one larger, so both cutting and filling up are
  // seen.
  for (auto [cols, rows] : {std::pair{50, 12}, std::pair{120, 30}}) {
    t.Resize(cols, rows);
    auto want = frame(cols, rows);
    bool ok = false;
    // The redraw comes some time after the resize, so the screen is read up to 100 times, 30 ms
    // apart. A screen caught half drawn is simply read again.
    for (int tries = 0; tries < 100 && !ok; ++tries) {
      auto got = harness::Lines(t.Capture());
      // The sizes are compared first; `want` is not empty, so front() and back() are then valid on
      // the captured rows too.
      ok = got.size() == want.size() && got.front() == want.front() && got.back() == want.back();
      for (size_t i = 1; ok && i + 1 < got.size(); ++i) {
        // The edge character takes three bytes in UTF-8, hence the comparison of the last three
        // bytes of the row.
        ok = got[i].rfind("║", 0) == 0 && got[i].size() >= 3 && got[i].compare(got[i].size() - 3, 3, "║") == 0;
      }
      if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(ok) << cols << "x" << rows << ":\n" << t.Capture();
  }
  endWithCtrlC(t);
  expectMonitorRecords(logOf(home), "nowhere");
}

// The row of the screen that holds `text` (empty when none does).
std::string rowWith(const std::string& screen, const std::string& text) {
  // The first match from the top wins, so `text` has to be something that doesn't also appear in
  // the tab bar or in an earlier row.
  for (const auto& l : harness::Lines(screen)) {
    if (l.find(text) != std::string::npos) return l;
  }
  return "";
}

// Waits until some row holds all of `parts`.
bool waitForRow(harness::Tmux& t, const std::vector<std::string>& parts, double seconds = 5) {
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (Clock::now() < deadline) {
    // One capture serves all parts, so they must stand in the same row at the same moment. Their
    // order within the row isn't checked.
    for (const auto& l : harness::Lines(t.Capture())) {
      bool all = true;
      for (const auto& p : parts) all = all && l.find(p) != std::string::npos;
      if (all) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The table rows of the screen below the header line that holds `header`.
std::vector<std::string> rowsBelow(const std::string& screen, const std::string& header) {
  std::vector<std::string> out;
  bool in = false;
  for (const auto& l : harness::Lines(screen)) {
    if (in) {
      // The table ends at the status line or, when that line doesn't begin with the host, at the
      // bottom edge. Blank table rows are returned as well, so the size of the result doesn't tell
      // how many rows are filled.
      if (l.find("║host ") == 0 || l.find("╚") == 0) break;
      out.push_back(l);
    }
    in = in || l.find(header) != std::string::npos;
  }
  return out;
}

// A role that sees every session in full and may signal them, as a DBA's.
struct Dba {
  dbfixture::Role role;
  explicit Dba(const std::string& dir) : role(dir, dbfixture::UniqueName("vm_dba"), "pw") {
    // pg_monitor lets the role see the queries and states of other roles, and pg_signal_backend
    // lets it cancel and end their sessions, though not those of superusers.
    dbfixture::Psql(dir, "grant pg_monitor, pg_signal_backend to " + role.name());
  }
};

TEST(MonitorPanels, SessionsInKnownStatesBlockersFirstAndDatabasesWithHeadroom) {
  auto srv = dbfixture::SharedServer();
  harness::TempDir tmp;
  Dba dba(srv.dir);
  dbfixture::Role holder(srv.dir, dbfixture::UniqueName("vm_hold"), "pw");
  dbfixture::Role waiter(srv.dir, dbfixture::UniqueName("vm_wait"), "pw");
  dbfixture::Role sleeper(srv.dir, dbfixture::UniqueName("vm_sleep"), "pw");
  const std::string table = dbfixture::UniqueName("vm_locked");
  const std::string other = dbfixture::UniqueName("vm_db");
  // The plain roles own nothing here, so without the grant the lock and the select would be
  // refused and nobody would wait.
  dbfixture::Psql(srv.dir, "create table " + table + " (x int); grant all on " + table + " to public");
  dbfixture::Psql(srv.dir, "create database " + other + " connection limit 9");
  {
    dbfixture::Client h(srv.host, holder.name(), "pw", "postgres", tmp / "h");
    // The lock lasts until the transaction ends, and the transaction is left open on purpose.
    h.Send("begin; lock table " + table + ";");
    // "idle in transaction" means that the lock statement is done, so the lock is held. A waiter
    // started before that could get the table first.
    ASSERT_TRUE(dbfixture::WaitForAnswer(srv.dir,
                                         "select state from pg_stat_activity where usename = '" + holder.name() + "'",
                                         "idle in transaction\n"));
    dbfixture::Client w(srv.host, waiter.name(), "pw", "postgres", tmp / "w");
    // A plain select needs a lock that conflicts with the holder's exclusive one, so it waits.
    w.Send("select * from " + table + ";");
    dbfixture::Client z(srv.host, sleeper.name(), "pw", other, tmp / "z");
    z.Send("select pg_sleep(60);");
    // With the sleeping client these make three sessions of the role in that database: one active
    // and two idle.
    dbfixture::IdleSessions idle(srv.host, sleeper.name(), "pw", other, 2);
    ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, sleeper.name(), 3));
    ASSERT_TRUE(dbfixture::WaitForAnswer(
        srv.dir,
        "select count(*) from pg_stat_activity where usename = '" + waiter.name() + "' and wait_event = 'relation'",
        "1\n"));
    // The PIDs are fetched before the monitor starts, since the Sessions panel must show the
    // holder's PID in the waiter's row.
    const std::string holderPid = dbfixture::PidOf(srv.dir, holder.name());
    const std::string waiterPid = dbfixture::PidOf(srv.dir, waiter.name());

    harness::TempDir home;
    harness::WriteProfile(home, "dba", srv.host, srv.db, dba.role.name(), "pw");
    harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 160, 40));
    openMonitor(t, "dba");

    t.Keys({"2"});
    ASSERT_TRUE(t.WaitFor("  2 Sessions ")) << t.Capture();
    ASSERT_TRUE(waitForRow(t, {waiterPid, waiter.name(), "Lock relation", holderPid})) << t.Capture();
    std::string screen;
    std::vector<std::string> rows;
    // Looks in `rows`, which it holds by reference, so it works on the latest capture. A text in
    // no row gives -1.
    auto rowOf = [&](const std::string& text) {
      for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].find(text) != std::string::npos) return static_cast<int>(i);
      }
      return -1;
    };
    // Once it has waited on the lock for a second, it goes first.
    for (int i = 0; i < 60; ++i) {
      // Tries for about six seconds and then goes on even if the waiter isn't in the first row,
      // because a blocked session of another test may stand above it. The checks after the loop
      // compare positions only.
      screen = t.Capture();
      rows = rowsBelow(screen, " PID USER");
      if (rowOf(waiter.name()) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Blocked sessions (other tests' too) come before every other one.
    ASSERT_GE(rowOf(waiter.name()), 0) << screen;
    // The waiter's index is known to be 0 or more here, so a holder or sleeper that isn't on
    // screen, with index -1, fails these checks too.
    EXPECT_LT(rowOf(waiter.name()), rowOf(holder.name())) << "the blocked session sorts first:\n" << screen;
    EXPECT_LT(rowOf(waiter.name()), rowOf(sleeper.name())) << screen;
    EXPECT_NE(rowWith(screen, holder.name()).find("idle in transaction"), std::string::npos) << screen;
    EXPECT_NE(rowWith(screen, "pg_sleep").find("Timeout PgSleep"), std::string::npos) << screen;
    // The blanks around the name keep it from matching inside a longer word.
    EXPECT_NE(rowWith(screen, " " + dba.role.name() + " ").find('*'), std::string::npos)
        << "the monitor's own session is marked:\n"
        << screen;
    // The arrow marks TIME as the column the rows are sorted by.
    EXPECT_NE(screen.find("TIME\u25bc"), std::string::npos) << screen;
    // The highlight follows the tab.
    EXPECT_NE(t.Capture(true).find("\x1b[7m2 Sessions"), std::string::npos) << t.Capture(true);

    t.Keys({"Tab"});
    // Three sessions, one active, two idle and the connection limit of 9 set when the database was
    // made. The holder and the waiter are in another database and don't count here.
    ASSERT_TRUE(waitForRow(t, {other, " 3 ", " 1 ", " 2 ", " 9"})) << t.Capture();
    screen = t.Capture();
    const std::string max = dbfixture::Psql(srv.dir, "show max_connections");
    // Psql's answer ends in a line feed, which is cut off before the number goes into the expected
    // text. Three is PostgreSQL's default for the reserved connections.
    EXPECT_NE(screen.find(" of " + max.substr(0, max.size() - 1) + " connections, 3 reserved for superusers"),
              std::string::npos)
        << screen;

    // Shift+Tab goes back from the databases to the sessions, then 1 goes straight to the first
    // panel.
    t.Keys({"BTab"});
    ASSERT_TRUE(t.WaitFor("PID USER")) << t.Capture();
    t.Keys({"1"});
    ASSERT_TRUE(t.WaitFor("SESSIONS")) << t.Capture();
    EXPECT_NE(t.Capture(true).find("\x1b[7m1 ActiveSessions"), std::string::npos);
    endWithCtrlC(t);
    h.Send("rollback;");
  }
  // Comes after the block so that its clients are gone: a transaction still holding a lock on the
  // table would keep the drop waiting.
  dbfixture::Psql(srv.dir, "drop table " + table);
  dbfixture::Psql(srv.dir, "drop database " + other + " with (force)");
}

// The statements the server logged for the backend `pid` that hold `text`.
int statementsWith(const std::string& dir, const std::string& pid, const std::string& text) {
  // Reads the whole log again at each call. Tests compare two counts to learn how many statements
  // came in between.
  std::string log = harness::ReadFileIfExists(dir + "/server.log");
  int n = 0;
  // The PID in brackets comes from the server's log line prefix, so a backend with PID 4711 is
  // found by "[4711] LOG:  statement: ". Statements with parameters are logged as "execute" and
  // aren't counted here.
  const std::string mark = "[" + pid + "] LOG:  statement: ";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    // Only the first line of a statement is searched, as the log goes on with a line feed inside a
    // longer one. An empty `text` is found in any line, which is how statementsOf counts them all.
    const size_t end = log.find('\n', at);
    if (log.substr(at, end == std::string::npos ? std::string::npos : end - at).find(text) != std::string::npos) ++n;
  }
  return n;
}

// The statements the server logged for the backend `pid` so far.
int statementsOf(const std::string& dir, const std::string& pid) { return statementsWith(dir, pid, ""); }

TEST(MonitorPanels, OnlyThePanelOnScreenReadsOnceARefreshEvenWhilePausedWhenTheScreenStaysStill) {
  auto srv = dbfixture::SharedServer();
  dbfixture::Role r(srv.dir, dbfixture::UniqueName("vm_count"), "pw");
  // A role's settings take effect at login, so this has to come before the monitor connects.
  dbfixture::Psql(srv.dir, "alter role " + r.name() + " set log_statement = 'all'");
  harness::TempDir home;
  harness::WriteProfile(home, "counted", srv.host, srv.db, r.name(), "pw");
  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path()));
  openMonitor(t, "counted");
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, r.name(), 1));
  // The counts below belong to this one backend; after a reconnect the PID would be another and
  // they would stand still.
  const std::string pid = dbfixture::PidOf(srv.dir, r.name());

  // About one statement every two seconds, with five panels to read.
  int before = statementsOf(srv.dir, pid);
  // Seven seconds at one read every two give three or four; the limits 2 and 5 allow for timing.
  // Five panels read at each refresh would give 15 or more.
  std::this_thread::sleep_for(std::chrono::seconds(7));
  int during = statementsOf(srv.dir, pid) - before;
  EXPECT_GE(during, 2);
  EXPECT_LE(during, 5);

  // Pause: the screen stays as it was while the reads go on at the same
  // pace, into the history. Resume: a read at once.
  auto readAt = [&] {
    // "read at " has eight characters, so 16 take in the eight of the time behind it. An empty
    // result means that the status line has another form at the moment.
    const std::string screen = t.Capture();
    const size_t at = screen.find("read at ");
    return at == std::string::npos ? std::string() : screen.substr(at, 16);
  };
  t.Keys({"Space"});
  ASSERT_TRUE(t.WaitFor("paused since ")) << t.Capture();
  // Taken once the pause is on screen, so it is the time of the rows that have to stay.
  const std::string still = readAt();
  ASSERT_FALSE(still.empty()) << t.Capture();
  // Gives a read that was under way when the pause began time to reach the log, so it isn't
  // counted below.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  before = statementsOf(srv.dir, pid);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  during = statementsOf(srv.dir, pid) - before;
  EXPECT_GE(during, 2);
  EXPECT_LE(during, 4);
  EXPECT_EQ(readAt(), still) << t.Capture();
  // Counted before the key is sent, so the read that the key sets off can't be missed.
  before = statementsOf(srv.dir, pid);
  t.Keys({"Space"});
  // Waits for one second at most, half the normal period.
  for (int i = 0; i < 40 && statementsOf(srv.dir, pid) == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_GE(statementsOf(srv.dir, pid), before + 1) << "read at once on resume";
  // The log shows the read before the screen does, so the new time is waited for separately.
  for (int i = 0; i < 40 && readAt() == still; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(readAt(), still) << t.Capture();
  EXPECT_EQ(t.Capture().find("paused since"), std::string::npos) << t.Capture();
  endWithCtrlC(t);
}

TEST(MonitorPanels, TheFirstPanelSendsItsStatementAloneAndTheRightsAreReadOnceWhereShown) {
  auto srv = dbfixture::SharedServer();
  dbfixture::Role r(srv.dir, dbfixture::UniqueName("vm_rights"), "pw");
  dbfixture::Psql(srv.dir, "alter role " + r.name() + " set log_statement = 'all'");
  harness::TempDir home;
  harness::WriteProfile(home, "counted", srv.host, srv.db, r.name(), "pw");
  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path()));
  openMonitor(t, "counted");
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, r.name(), 1));
  const std::string pid = dbfixture::PidOf(srv.dir, r.name());
  // Two refresh periods and a little more, so at least two reads are in the log.
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  // On the first panel, every statement is its own.
  const int first = statementsOf(srv.dir, pid);
  EXPECT_GE(first, 2);
  // When the statements with this text are as many as all statements, the connection has sent
  // nothing else: no settings, no rights and no other panel's query.
  EXPECT_EQ(statementsWith(srv.dir, pid, "select usename, count(usename) from pg_stat_activity"), first);

  // The Sessions panel says what the role can't see: the rights are read
  // once, before its first read, and not again.
  t.Keys({"2"});
  // The hint on the status line appears because this role was granted nothing. It proves that the
  // rights have been read.
  ASSERT_TRUE(t.WaitFor("pg_monitor")) << t.Capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  EXPECT_EQ(statementsWith(srv.dir, pid, "is_superuser"), 1);
  // The one query for the rights and at least two reads of the panel within the time waited.
  EXPECT_GE(statementsOf(srv.dir, pid) - first, 3);
  endWithCtrlC(t);
}

TEST(MonitorPanels, FilterByColumnOrAnyRefusalAndClearing) {
  auto srv = dbfixture::SharedServer();
  dbfixture::Role a(srv.dir, dbfixture::UniqueName("vm_fa"), "pw");
  dbfixture::Role b(srv.dir, dbfixture::UniqueName("vm_fb"), "pw");
  dbfixture::IdleSessions as(srv.host, a.name(), "pw", srv.db, 2);
  dbfixture::IdleSessions bs(srv.host, b.name(), "pw", srv.db, 1);
  // Just the sessions of `a` are waited for here, since the checks on its count come first.
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, a.name(), 2));
  harness::TempDir home;
  harness::WriteProfile(home, "shared", srv.host, srv.db, srv.user, srv.password);
  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 120, 30));
  openMonitor(t, "shared");
  ASSERT_TRUE(waitForCount(t, a.name(), 2, 3)) << t.Capture();

  t.Keys({"/"});
  t.Type("user=" + a.name());
  t.Keys({"Enter"});
  // The panel has one row for a user, so the filter leaves one row although the user has two
  // sessions.
  ASSERT_TRUE(t.WaitFor("filter USER=" + a.name() + ": 1 of ")) << t.Capture();
  EXPECT_EQ(shownCount(t.Capture(), b.name()), -1) << t.Capture();
  EXPECT_EQ(shownCount(t.Capture(), a.name()), 2);

  // A plain term looks in every column.
  t.Keys({"/", "C-u"});
  // Typed in capitals while the role names are in small letters, so a match shows that case is
  // ignored. Both names begin with vm_f, which makes two rows.
  t.Type("VM_F");
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("filter VM_F: 2 of ")) << t.Capture();
  EXPECT_EQ(shownCount(t.Capture(), b.name()), 1);

  // A column that doesn't exist is refused; the filter stays.
  t.Keys({"/", "C-u"});
  t.Type("colour=red");
  t.Keys({"Enter"});
  // The message names the column as it was typed.
  ASSERT_TRUE(t.WaitFor("no column \"colour\" here")) << t.Capture();
  // A key that changes no filter brings the filter's own text back to the status line.
  t.Keys({"Down"});
  ASSERT_TRUE(t.WaitFor("filter VM_F: 2 of ")) << t.Capture();

  // Escape leaves it as it was; an empty term clears it.
  t.Keys({"/", "C-u", "x", "Escape"});
  ASSERT_TRUE(t.WaitFor("filter VM_F: 2 of ")) << t.Capture();
  t.Keys({"/", "C-u", "Enter"});
  // Other tests share the server, so the shared role may hold more than this monitor's session.
  bool cleared = false;
  // A cleared filter leaves no text to wait for. VM_F hid the shared user's row, so the return of
  // that row is the sign.
  for (int i = 0; i < 60 && !cleared; ++i) {
    cleared = shownCount(t.Capture(), srv.user) >= 1;
    if (!cleared) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(cleared) << t.Capture();
  EXPECT_EQ(shownCount(t.Capture(), b.name()), 1) << t.Capture();
  endWithCtrlC(t);
}

TEST(MonitorPanels, CancelAndEndWithTheServersOutcomeAndOnlyOnY) {
  auto srv = dbfixture::SharedServer();
  harness::TempDir tmp;
  // Both rights are needed: one to see the other roles' queries in the questions, the other to
  // cancel and end their sessions.
  Dba dba(srv.dir);
  dbfixture::Role busy(srv.dir, dbfixture::UniqueName("vm_busy"), "pw");
  dbfixture::Role idle(srv.dir, dbfixture::UniqueName("vm_idle"), "pw");
  dbfixture::Client c(srv.host, busy.name(), "pw", srv.db, tmp / "c");
  c.Send("select pg_sleep(60);");
  dbfixture::IdleSessions i(srv.host, idle.name(), "pw", srv.db, 1);
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, idle.name(), 1));
  const std::string busyPid = dbfixture::PidOf(srv.dir, busy.name());
  const std::string idlePid = dbfixture::PidOf(srv.dir, idle.name());

  harness::TempDir home;
  harness::WriteProfile(home, "dba", srv.host, srv.db, dba.role.name(), "pw");
  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 160, 40));
  openMonitor(t, "dba");
  t.Keys({"2", "/"});
  t.Type("user=" + busy.name());
  t.Keys({"Enter"});
  // With one row left, the highlight can be on no other session, so c and k are bound to hit the
  // right one.
  ASSERT_TRUE(t.WaitFor(": 1 of ")) << t.Capture();

  // Any key but y answers no.
  t.Keys({"c"});
  // The question names the PID, role, database and query, so the answer can be given without
  // looking at the table.
  ASSERT_TRUE(t.WaitFor("Cancel the query of PID " + busyPid + " (" + busy.name() + " on " + srv.db +
                        ": \"select pg_sleep(60);\")? y/n"))
      << t.Capture();
  t.Keys({"n"});
  ASSERT_TRUE(t.WaitFor("nothing done")) << t.Capture();
  t.Keys({"c"});
  ASSERT_TRUE(t.WaitFor("? y/n")) << t.Capture();
  t.Keys({"y"});
  ASSERT_TRUE(t.WaitFor("Cancelled the query of PID " + busyPid)) << t.Capture();
  // The client's own error output proves that the server really cancelled the statement, whatever
  // the monitor says. It can arrive a little later, so it is polled for up to five seconds.
  for (int n = 0; n < 100 && c.Errors().empty(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(c.Errors().find("canceling statement due to user request"), std::string::npos) << c.Errors();

  // Ending an idle session: gone at the next refresh.
  t.Keys({"/", "C-u"});
  t.Type("user=" + idle.name());
  t.Keys({"Enter", "k"});
  ASSERT_TRUE(t.WaitFor("End session PID " + idlePid)) << t.Capture();
  t.Keys({"y"});
  ASSERT_TRUE(t.WaitFor("Ended session PID " + idlePid)) << t.Capture();
  // Asks the server and not the screen, so that the end of the session is confirmed from outside
  // the monitor.
  EXPECT_TRUE(dbfixture::WaitForSessions(srv.dir, idle.name(), 0));
  t.Keys({"x"});
  ASSERT_TRUE(t.WaitFor(": 0 of ", 5)) << t.Capture();

  // The monitor's own session is left alone.
  t.Keys({"/", "C-u"});
  t.Type("user=" + dba.role.name());
  t.Keys({"Enter", "k"});
  // The refusal comes in place of the question, so no y is needed or sent.
  ASSERT_TRUE(t.WaitFor("is this monitor's own session: it is left alone")) << t.Capture();
  endWithCtrlC(t);
}

TEST(MonitorPanels, LocksShowsAChainAsATreeAndEndingTheRootMovesItUp) {
  auto srv = dbfixture::SharedServer();
  harness::TempDir tmp;
  Dba dba(srv.dir);
  dbfixture::Role a(srv.dir, dbfixture::UniqueName("vm_la"), "pw");
  dbfixture::Role b(srv.dir, dbfixture::UniqueName("vm_lb"), "pw");
  dbfixture::Role c(srv.dir, dbfixture::UniqueName("vm_lc"), "pw");
  // Both tables' names hold `chain`, and so does each query of the chain:
  // a filter on it leaves other tests' locks out.
  const std::string chain = dbfixture::UniqueName("vm_chain");
  // The filter on `chain` also matches the idle holder, whose last statement, the lock on this
  // table, is still what the server shows for it.
  const std::string first = chain + "_first";
  const std::string second = chain + "_second";
  dbfixture::Psql(srv.dir, "create table " + first + " (x int); create table " + second + " (x int); grant all on " +
                               first + ", " + second + " to public");
  {
    // A holds the first table; B holds the second and waits for the first;
    // C waits for the second.
    dbfixture::Client ca(srv.host, a.name(), "pw", "postgres", tmp / "a");
    ca.Send("begin; lock table " + first + ";");
    ASSERT_TRUE(dbfixture::WaitForAnswer(
        srv.dir, "select state from pg_stat_activity where usename = '" + a.name() + "'", "idle in transaction\n"));
    dbfixture::Client cb(srv.host, b.name(), "pw", "postgres", tmp / "b");
    // The second table is locked first and stays locked while the session waits for the first one.
    // That makes it a waiter and a blocker at the same time.
    cb.Send("begin; lock table " + second + "; lock table " + first + ";");
    // C may start only when B is waiting, since B holds the second table by then; otherwise C's
    // select could go through.
    ASSERT_TRUE(dbfixture::WaitForAnswer(
        srv.dir, "select wait_event_type from pg_stat_activity where usename = '" + b.name() + "'", "Lock\n"));
    dbfixture::Client cc(srv.host, c.name(), "pw", "postgres", tmp / "c");
    cc.Send("select * from " + second + ";");
    ASSERT_TRUE(dbfixture::WaitForAnswer(
        srv.dir, "select wait_event_type from pg_stat_activity where usename = '" + c.name() + "'", "Lock\n"));
    const std::string pa = dbfixture::PidOf(srv.dir, a.name());
    const std::string pb = dbfixture::PidOf(srv.dir, b.name());
    const std::string pc = dbfixture::PidOf(srv.dir, c.name());

    harness::TempDir home;
    // The monitor logs in to the database the chain is in, because PostgreSQL can turn a
    // relation's number into a name only within its own database.
    harness::WriteProfile(home, "dba", srv.host, "postgres", dba.role.name(), "pw");
    harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 160, 40));
    openMonitor(t, "dba");
    t.Keys({"4", "/"});
    t.Type("QUERY=" + chain);
    t.Keys({"Enter"});
    ASSERT_TRUE(t.WaitFor("  4 Locks ")) << t.Capture();
    // Two blanks before the branch put C at the second level, below B. Waiting for the deepest row
    // means that the whole chain has been read.
    ASSERT_TRUE(waitForRow(t, {"\u2551  \u2514\u2500" + pc + " ", c.name(), "AccessShareLock", "public." + second}))
        << t.Capture();
    std::string screen = t.Capture();
    auto rows = rowsBelow(screen, "PID USER");
    ASSERT_GE(rows.size(), 3u) << screen;
    // The root's PID follows the frame directly, with no branch. Its row names the lock it holds,
    // while B's row names the lock it waits for, and both are on the first table.
    EXPECT_EQ(rows[0].rfind("\u2551" + pa + " ", 0), 0u) << screen;
    EXPECT_NE(rows[0].find("idle in transaction"), std::string::npos) << screen;
    EXPECT_NE(rows[0].find("AccessExclusiveLock public." + first), std::string::npos) << screen;
    EXPECT_EQ(rows[1].rfind("\u2551\u2514\u2500" + pb + " ", 0), 0u) << screen;
    EXPECT_NE(rows[1].find("AccessExclusiveLock public." + first), std::string::npos) << screen;
    EXPECT_EQ(rows[2].rfind("\u2551  \u2514\u2500" + pc + " ", 0), 0u) << screen;
    EXPECT_NE(screen.find(" blocked under "), std::string::npos) << screen;
    EXPECT_NE(t.Capture(true).find("\x1b[7m4 Locks"), std::string::npos) << t.Capture(true);

    // k and y on the first row end the root; B, which got the first table,
    // is the root then, with C under it.
    t.Keys({"Home", "k"});
    // The statement quoted is the last one the session ran: it is idle, and "begin" came before
    // the lock.
    ASSERT_TRUE(
        t.WaitFor("End session PID " + pa + " (" + a.name() + " on postgres: \"lock table " + first + ";\")? y/n"))
        << t.Capture();
    t.Keys({"y"});
    ASSERT_TRUE(t.WaitFor("Ended session PID " + pa)) << t.Capture();
    EXPECT_TRUE(dbfixture::WaitForSessions(srv.dir, a.name(), 0));
    t.Keys({"x"});
    // B now holds both tables, but its row names the second one, which is the lock that C waits
    // for.
    ASSERT_TRUE(
        waitForRow(t, {"\u2551" + pb + " ", b.name(), "idle in transaction", "AccessExclusiveLock public." + second}))
        << t.Capture();
    rows = rowsBelow(t.Capture(), "PID USER");
    ASSERT_GE(rows.size(), 2u) << t.Capture();
    EXPECT_EQ(rows[0].rfind("\u2551" + pb + " ", 0), 0u) << t.Capture();
    EXPECT_EQ(rows[1].rfind("\u2551\u2514\u2500" + pc + " ", 0), 0u) << t.Capture();
    // With the filter still on, the ended session may not linger in a row or a message.
    EXPECT_EQ(t.Capture().find(pa + " "), std::string::npos) << t.Capture();
    endWithCtrlC(t);
    // Ends B's transaction and with it C's wait, before the clients are destroyed at the end of
    // the block.
    cb.Send("rollback;");
  }
  dbfixture::Psql(srv.dir, "drop table " + first + ", " + second);
}

TEST(MonitorPanels, ARoleWithoutTheRightsIsToldWhatItMissesAndAsksNothingInVain) {
  auto srv = dbfixture::SharedServer();
  dbfixture::Role plain(srv.dir, dbfixture::UniqueName("vm_plain"), "pw");
  dbfixture::Role other(srv.dir, dbfixture::UniqueName("vm_other"), "pw");
  const std::string db = dbfixture::UniqueName("vm_hid");
  dbfixture::Psql(srv.dir, "create database " + db);
  {
    // The sessions are in a database of their own, so the number 3 on the databases panel can't
    // come from other tests.
    dbfixture::IdleSessions i(srv.host, other.name(), "pw", db, 3);
    ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, other.name(), 3));
    harness::TempDir home;
    harness::WriteProfile(home, "plain", srv.host, srv.db, plain.name(), "pw");
    harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 200, 40));
    openMonitor(t, "plain");
    t.Keys({"2", "/"});
    t.Type("user=" + other.name());
    t.Keys({"Enter"});
    // Without pg_monitor the server still gives the role name of another's session, so the filter
    // by user works; it is the query and the state that are hidden.
    ASSERT_TRUE(t.WaitFor(": 3 of ")) << t.Capture();
    // The status line says what the role misses and how to get it; what the
    // server hid shows as hidden, not as the server's placeholder.
    ASSERT_TRUE(t.WaitFor("other roles' sessions are hidden: grant pg_monitor to " + plain.name())) << t.Capture();
    EXPECT_EQ(t.Capture().find("<insufficient privilege>"), std::string::npos) << t.Capture();
    // Ending another role's session is refused before anything is asked.
    t.Keys({"k"});
    // The monitor knows from the rights it has read that the server would refuse, and says which
    // right is missing.
    ASSERT_TRUE(t.WaitFor("is another role's session: cancelling or ending it needs pg_signal_backend")) << t.Capture();
    EXPECT_EQ(t.Capture().find("? y/n"), std::string::npos) << t.Capture();
    // Confirms at the server that the key ended nothing.
    EXPECT_EQ(dbfixture::SessionCount(srv.dir, other.name()), 3);
    // The databases panel counts the hidden sessions, and shows no state
    // counts for them.
    t.Keys({"3"});
    // The dash stands for states that can't be known. A 0 there would claim that none of the
    // sessions is active or idle.
    ASSERT_TRUE(waitForRow(t, {db, " 3 ", " - "})) << t.Capture();
    // (Other tests' sessions on the shared server are hidden too.)
    EXPECT_NE(t.Capture().find(" hidden "), std::string::npos) << t.Capture();
    endWithCtrlC(t);
  }
  dbfixture::Psql(srv.dir, "drop database " + db + " with (force)");
}

TEST(MonitorPanels, ARefusedLoginIsTriedAgainOnlyOnR) {
  auto srv = dbfixture::SharedServer();
  dbfixture::Role r(srv.dir, dbfixture::UniqueName("vm_refused"), "right");
  auto refusals = [&] {
    // Counts the refused logins in the server's own log. The role name is unique, so refusals that
    // belong to other tests don't mix in.
    std::string log = harness::ReadFileIfExists(srv.dir + "/server.log");
    const std::string line = "password authentication failed for user \"" + r.name() + "\"";
    int n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  harness::TempDir home;
  harness::WriteProfile(home, "wrong", srv.host, srv.db, r.name(), "wrong");
  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 160, 30));
  openMonitor(t, "wrong");
  ASSERT_TRUE(t.WaitFor("(the server refused the login: r tries again)")) << t.Capture();
  // At the usual two-second period, seven seconds would bring about three more tries.
  std::this_thread::sleep_for(std::chrono::seconds(7));
  EXPECT_EQ(refusals(), 1) << "no retry storm";
  t.Keys({"r"});
  // The new refusal takes a moment to reach the log, so it is waited for; the pause after it then
  // shows that no third one follows by itself.
  for (int i = 0; i < 100 && refusals() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(refusals(), 2);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(refusals(), 2) << "r tries once";
  ASSERT_TRUE(t.WaitFor("r tries again")) << t.Capture();

  // Once the password is right, r logs in and the refreshes go on.
  dbfixture::Psql(srv.dir, "alter role " + r.name() + " password 'wrong'");
  // The role's password was changed to the one in the profile, so the running monitor can log in
  // with what it already has.
  t.Keys({"r"});
  ASSERT_TRUE(waitForCount(t, r.name(), 1, 5)) << t.Capture();
  EXPECT_EQ(t.Capture().find("r tries again"), std::string::npos);
  endWithCtrlC(t);
}

TEST(MonitorPanels, AReadThatHangsIsShownAsWaitingWithTheAgeOfTheRows) {
  PrivateMonitor m("frozen");
  ASSERT_NO_FATAL_FAILURE(m.Open());
  auto& srv = m.srv;
  auto& t = *m.tmux;
  // Without a number atoi gives 0, and a signal to 0 would stop the test's own process group, so
  // the value is checked before kill.
  int backend = std::atoi(dbfixture::PidOf(srv.dir(), srv.user()).c_str());
  ASSERT_GT(backend, 0);
  ASSERT_EQ(kill(backend, SIGSTOP), 0);
  ASSERT_TRUE(t.WaitFor("waiting for the server for ", 8)) << t.Capture();
  std::string screen = t.Capture();
  // While waiting, the line gives the age of the rows under the word "rows of" and must not claim
  // a fresh "read at".
  EXPECT_NE(screen.find("; rows of "), std::string::npos) << screen;
  EXPECT_EQ(screen.find("read at"), std::string::npos) << screen;
  // The count goes up while the wait lasts.
  ASSERT_TRUE(t.WaitFor("waiting for the server for 5 s", 8)) << t.Capture();
  // The frozen process goes on and answers the read that was waiting, so the normal status line
  // must come back.
  kill(backend, SIGCONT);
  ASSERT_TRUE(t.WaitFor("  read at ", 8)) << t.Capture();
  EXPECT_EQ(t.Capture().find("waiting for the server"), std::string::npos);
  endWithCtrlC(t);
}

TEST(MonitorPanels, AWarningAtLoginNeverReachesTheScreen) {
  auto srv = dbfixture::SharedServer();
  dbfixture::Role r(srv.dir, dbfixture::UniqueName("vm_warn"), "pw");
  // The tablespace doesn't exist, which the server remarks on at login. libpq writes such notices
  // to standard error by default, which here would land in the middle of the screen.
  dbfixture::Psql(srv.dir, "alter role " + r.name() + " set default_tablespace = 'vm_nosuch'");
  harness::TempDir home;
  harness::WriteProfile(home, "warned", srv.host, srv.db, r.name(), "pw");
  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path()));
  openMonitor(t, "warned");
  ASSERT_TRUE(waitForCount(t, r.name(), 1, 3)) << t.Capture();
  // A reconnect logs in again, with the same warning.
  const std::string first = dbfixture::PidOf(srv.dir, r.name());
  dbfixture::Psql(srv.dir, "select pg_terminate_backend(pid) from pg_stat_activity where usename = '" + r.name() + "'");
  // The old PID is left out of the count, so this waits for a session made by the reconnect and
  // not for the one just ended.
  ASSERT_TRUE(dbfixture::WaitForAnswer(
      srv.dir, "select count(*) from pg_stat_activity where usename = '" + r.name() + "' and pid <> " + first, "1\n"));
  ASSERT_TRUE(waitForCount(t, r.name(), 1, 3)) << t.Capture();
  // Both the severity and the setting's name are looked for, in case part of the message has been
  // overwritten.
  EXPECT_EQ(t.Capture().find("WARNING"), std::string::npos) << t.Capture();
  EXPECT_EQ(t.Capture().find("default_tablespace"), std::string::npos) << t.Capture();
  endWithCtrlC(t);
}

// How many lines of the server's log hold `text`.
int logLines(const std::string& dir, const std::string& text) {
  // Counts places, not lines, which comes to the same as long as a line holds the text once.
  std::string log = harness::ReadFileIfExists(dir + "/server.log");
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

TEST(MonitorPanels, RefusedLoginsWaitForRAndAFullServerIsTriedLessAndLessOften) {
  auto srv = dbfixture::SharedServer();
  dbfixture::Role locked(srv.dir, dbfixture::UniqueName("vm_noconn"), "pw");
  dbfixture::Role full(srv.dir, dbfixture::UniqueName("vm_full"), "pw");
  // A limit of 0 refuses each login of this role, as a full server would, without filling the
  // shared server with sessions.
  dbfixture::Psql(srv.dir, "alter role " + full.name() + " connection limit 0");
  const std::string closed = dbfixture::UniqueName("vm_closed");
  dbfixture::Psql(srv.dir, "create database " + closed);
  // New databases grant CONNECT to public, so this has to be taken away before a login without
  // rights is refused.
  dbfixture::Psql(srv.dir, "revoke connect on database " + closed + " from public");
  struct Case {
    // `status` is what the screen must say, and `logged` is the server's line for one refused try.
    // Each line holds a unique name, so it can be counted in the shared log.
    std::string user, db, status, logged;
    int most;  // log lines at most in the seconds watched
  };
  const std::vector<Case> cases = {
      // CONNECT not granted: refused for good, tried again only on r.
      {locked.name(), closed, "(the server refused the login: r tries again)",
       "permission denied for database \"" + closed + "\"", 1},
      // A full server (or a role's limit): at 2, 6, 14... seconds, not every 2.
      {full.name(), srv.db, "next try at ", "too many connections for role \"" + full.name() + "\"", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    harness::TempDir home;
    harness::WriteProfile(home, "p", srv.host, c.db, c.user, "pw");
    harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 200, 30));
    openMonitor(t, "p");
    ASSERT_TRUE(t.WaitFor(c.status, 5)) << t.Capture();
    const int before = logLines(srv.dir, c.logged);
    // Long enough to tell the cases apart. Tries at 0, 2 and 6 seconds make three, and the next is
    // due at 14; a try every two seconds would make at least five.
    std::this_thread::sleep_for(std::chrono::seconds(9));
    EXPECT_GE(before, 1);
    // The total since the monitor started, not the increase, so tries made before the first count
    // are included.
    EXPECT_LE(logLines(srv.dir, c.logged), c.most) << t.Capture();
    endWithCtrlC(t);
  }
  dbfixture::Psql(srv.dir, "drop database " + closed);
}

TEST(MonitorPanels, ServerProcessesAreNamedByTheirTypeOrLeftAlone) {
  auto srv = dbfixture::SharedServer();
  harness::TempDir tmp;
  // A superuser, who may end any process of the server.
  Dba dba(srv.dir);
  dbfixture::Psql(srv.dir, "alter role " + dba.role.name() + " superuser");
  dbfixture::Role replica(srv.dir, dbfixture::UniqueName("vm_repl"), "pw");
  // A walsender accepts a login only from a role with the replication attribute or from a
  // superuser.
  dbfixture::Psql(srv.dir, "alter role " + replica.name() + " replication");
  // A walsender for logical replication, which a subscriber would hold.
  dbfixture::Client sender(srv.host, replica.name(), "pw", "dbname=" + srv.db + " replication=database",
                           tmp / "sender");
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, replica.name(), 1));
  const std::string senderPid = dbfixture::PidOf(srv.dir, replica.name());
  // The launcher runs without a client, so it has no user to filter by and is found by its type.
  // The answer's line feed is cut off below before the PID is typed.
  const std::string launcher =
      dbfixture::Psql(srv.dir, "select pid from pg_stat_activity where backend_type = 'logical replication launcher'");
  ASSERT_FALSE(launcher.empty());

  harness::TempDir home;
  harness::WriteProfile(home, "dba", srv.host, srv.db, dba.role.name(), "pw");
  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 160, 40));
  openMonitor(t, "dba");
  t.Keys({"2", "/"});
  t.Type("user=" + replica.name());
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor(": 1 of ")) << t.Capture();
  t.Keys({"k"});
  // Even a superuser gets the refusal instead of a question here, so it depends on the type of the
  // process and not on rights.
  ASSERT_TRUE(t.WaitFor("PID " + senderPid + " is a walsender")) << t.Capture();
  EXPECT_EQ(t.Capture().find("y/n"), std::string::npos) << t.Capture();

  t.Keys({"/", "C-u"});
  t.Type("PID=" + launcher.substr(0, launcher.size() - 1));
  t.Keys({"Enter", "k"});
  ASSERT_TRUE(t.WaitFor("End the background worker \"logical replication launcher\", PID " +
                        launcher.substr(0, launcher.size() - 1) + "? y/n"))
      << t.Capture();
  // Answered with no, since the launcher belongs to the server that other tests use too.
  t.Keys({"n"});
  ASSERT_TRUE(t.WaitFor("nothing done")) << t.Capture();
  endWithCtrlC(t);
}

// The cells of a captured row (UTF-8 characters; the screens here have no
// wide ones).
size_t cells(const std::string& row) {
  // Bytes of the form 10xxxxxx continue a character and aren't counted, so "║a", four bytes long,
  // gives 2.
  size_t n = 0;
  for (unsigned char c : row) n += (c & 0xC0) != 0x80;
  return n;
}

// What is wrong with the frame of a captured screen `cols` wide: every row
// that width, between the frame's edges; empty when nothing.
std::string frameProblem(const std::string& screen, size_t cols) {
  // Returns the first problem as text, so that EXPECT_EQ with "" prints the row at fault.
  const auto rows = harness::Lines(screen);
  if (rows.size() < 3) return "too few rows";
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& r = rows[i];
    const std::string first = i == 0 ? "╔" : i + 1 == rows.size() ? "╚" : "║";
    const std::string last = i == 0 ? "╗" : i + 1 == rows.size() ? "╝" : "║";
    // The length is checked before the compare, which would throw if its start lay past the end of
    // the row.
    if (cells(r) != cols || r.rfind(first, 0) != 0 || r.size() < last.size() ||
        r.compare(r.size() - last.size(), last.size(), last) != 0) {
      return "row " + std::to_string(i) + ": " + r;
    }
  }
  return "";
}

// The highlighted row of the table on screen, without its escapes (the tab
// bar's highlight left out); empty when there is none.
std::string highlighted(harness::Tmux& t) {
  for (const auto& l : harness::Lines(t.Capture(true))) {
    // The tab bar is known by the text ActiveSessions, which it holds on every panel; a table row
    // with that text would be passed over as well.
    if (l.find("\x1b[7m") == std::string::npos || l.find("ActiveSessions") != std::string::npos) continue;
    std::string plain;
    for (size_t i = 0; i < l.size(); ++i) {
      // Skips up to the m that ends a colour sequence, and the outer loop then steps over the m
      // itself. Other kinds of escapes would swallow text up to the next m.
      if (l[i] == '\x1b') {
        while (i < l.size() && l[i] != 'm') ++i;
      } else {
        plain += l[i];
      }
    }
    return plain;
  }
  return "";
}

// Moves the highlight down the table until it is on the row of `pid`.
bool highlight(harness::Tmux& t, const std::string& pid) {
  // Looks first and presses afterwards, so a row that is already highlighted needs no key. The
  // short pause lets the screen follow before the next look.
  for (int i = 0; i < 10; ++i) {
    if (highlighted(t).find("║" + pid + " ") != std::string::npos) return true;
    t.Keys({"Down"});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A query of `bytes` bytes that sleeps, its long comment ending in `last`.
std::string longQuery(size_t bytes, const std::string& last) {
  // The result is exactly `bytes` long. For 3000 and "lastwordofit" the tail has 17 bytes, so the
  // front part is filled with words and then set to 2983.
  std::string q = "select pg_sleep(60) /* ";
  const std::string tail = " " + last + " */;";
  for (int n = 0; q.size() + tail.size() < bytes; ++n) q += "word" + std::to_string(n % 10) + " ";
  // Cuts the last word or fills up with x to reach the length. `bytes` must be at least the tail
  // plus the 23 bytes of the opening, or the start of the comment would be cut away.
  q.resize(bytes - tail.size(), 'x');
  return q + tail;
}

// What the server keeps of the query of `pid`, byte for byte.
std::string queryOf(const std::string& dir, const std::string& pid) {
  std::string q = dbfixture::Psql(dir, "select query from pg_stat_activity where pid = " + pid);
  // Removes the one line feed that psql puts after its answer; line feeds that belong to the query
  // stay.
  if (!q.empty() && q.back() == '\n') q.pop_back();
  return q;
}

TEST(MonitorDetail, AWholeLongQueryIsShownCopiedExactlyAndEscapeGoesBackToThePanel) {
  PrivateMonitor m("long");
  auto& srv = m.srv;
  auto& t = *m.tmux;
  // The server reads this setting only when it starts, hence the restart. The monitor's command is
  // still in the chooser, so no connection of its own is lost.
  dbfixture::Psql(srv.dir(), "alter system set track_activity_query_size = 4096");
  srv.Restart();
  dbfixture::Psql(srv.dir(), "grant pg_monitor to " + srv.user());
  harness::TempDir tmp;
  // Both role names start with this, so one filter brings up three sessions: the busy one and two
  // idle ones.
  const std::string prefix = dbfixture::UniqueName("vm_long");
  dbfixture::Role busy(srv.dir(), prefix + "_busy", "pw");
  dbfixture::Role idle(srv.dir(), prefix + "_idle", "pw");
  dbfixture::IdleSessions i(srv.host(), idle.name(), "pw", srv.db(), 2);
  const std::string query = longQuery(3000, "lastwordofit");
  dbfixture::Client c(srv.host(), busy.name(), "pw", srv.db(), tmp / "c");
  c.Send(query);
  // More than 2900 bytes shows that the new limit is in force, and that the long query has arrived
  // and replaced whatever the session ran before.
  ASSERT_TRUE(dbfixture::WaitForAnswer(
      srv.dir(), "select octet_length(query) > 2900 from pg_stat_activity where usename = '" + busy.name() + "'",
      "t\n"));
  const std::string pid = dbfixture::PidOf(srv.dir(), busy.name());
  const std::string kept = queryOf(srv.dir(), pid);
  ASSERT_NE(kept.find("lastwordofit */"), std::string::npos) << kept;
  // Makes tmux accept the escape sequence with which a program sets the clipboard and put the text
  // in its paste buffer, where the test can read it.
  t.SetServerOption("set-clipboard", "on");

  ASSERT_NO_FATAL_FAILURE(m.Open());
  t.Keys({"2", "/"});
  t.Type("user=" + prefix);
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor(": 3 of ")) << t.Capture();
  ASSERT_TRUE(highlight(t, pid)) << t.Capture();
  const std::string row = highlighted(t);
  const std::string filter = "USER=" + prefix + ": 3 of ";

  t.Keys({"Enter"});
  // The size on screen must equal that of the text the server keeps, in bytes.
  ASSERT_TRUE(t.WaitFor("Query: " + std::to_string(kept.size()) + " bytes")) << t.Capture();
  EXPECT_NE(t.Capture().find("PID " + pid + "  " + busy.name() + " on " + srv.db()), std::string::npos) << t.Capture();
  EXPECT_EQ(t.Capture().find("cut by the server"), std::string::npos) << t.Capture();
  t.Keys({"End"});
  ASSERT_TRUE(t.WaitFor("lastwordofit */;")) << t.Capture();
  EXPECT_EQ(frameProblem(t.Capture(), 100), "") << t.Capture();

  // y: tmux's buffer holds the query as the server gave it.
  t.Keys({"y"});
  ASSERT_TRUE(t.WaitFor("query copied (" + std::to_string(kept.size()) + " bytes)")) << t.Capture();
  std::string buffer;
  // The message can be on screen before tmux has stored the text, so the buffer is read again for
  // up to 2.5 seconds.
  for (int n = 0; n < 50 && buffer != kept; ++n) {
    buffer = t.PasteBuffer();
    if (buffer != kept) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(buffer, kept);

  // Escape: the panel as it was, its filter and its highlighted row.
  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitFor(filter)) << t.Capture();
  // Compares just the first 40 bytes, where the PID and the user are. Columns further on, such as
  // the time, change between the two captures.
  EXPECT_EQ(highlighted(t).substr(0, 40), row.substr(0, 40)) << t.Capture();
  EXPECT_EQ(t.Capture().find("Query: "), std::string::npos) << t.Capture();
  endWithCtrlC(t);
}

TEST(MonitorDetail, ACutQueryIsSaidSoAndASessionThatEndsKeepsItsLastDetail) {
  auto srv = dbfixture::SharedServer();
  harness::TempDir tmp;
  Dba dba(srv.dir);
  dbfixture::Psql(srv.dir, "alter role " + dba.role.name() + " set log_statement = 'all'");
  dbfixture::Role busy(srv.dir, dbfixture::UniqueName("vm_cut"), "pw");
  dbfixture::Client c(srv.host, busy.name(), "pw", srv.db, tmp / "c");
  c.Send(longQuery(3000, "neverseen"));
  ASSERT_TRUE(dbfixture::WaitForAnswer(
      srv.dir, "select wait_event from pg_stat_activity where usename = '" + busy.name() + "'", "PgSleep\n"));
  const std::string pid = dbfixture::PidOf(srv.dir, busy.name());
  // pg_settings gives the bare number, whereas SHOW may write it with a unit such as kB.
  const std::string size = dbfixture::Psql(srv.dir,
                                           "select setting from pg_settings where name = "
                                           "'track_activity_query_size'");
  // The text as cut by the server, whose length the view must report; the 3000 bytes sent are more
  // than it keeps.
  const std::string kept = queryOf(srv.dir, pid);

  harness::TempDir home;
  harness::WriteProfile(home, "dba", srv.host, srv.db, dba.role.name(), "pw");
  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 120, 40));
  openMonitor(t, "dba");
  t.Keys({"2", "/"});
  t.Type("user=" + busy.name());
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor(": 1 of ")) << t.Capture();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Query: " + std::to_string(kept.size()) +
                        " bytes, cut by the server "
                        "(track_activity_query_size is " +
                        size.substr(0, size.size() - 1) + " bytes)"))
      << t.Capture();

  // One statement a refresh, the PID its parameter, while the view is open.
  const std::string self = dbfixture::PidOf(srv.dir, dba.role.name());
  const std::string log = srv.dir + "/server.log";
  auto count = [&](const std::string& text) {
    const std::string all = harness::ReadFileIfExists(log);
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  };
  // A statement with parameters goes through the extended protocol and is logged as "execute
  // <unnamed>", with its values on a DETAIL line of their own. statementsOf would not see it.
  const std::string statement = "[" + self + "] LOG:  execute <unnamed>: ";
  const std::string detail = statement + "with here as (";
  const std::string parameter = "[" + self + "] DETAIL:  parameters: $1 = '" + pid + "'";
  // Lets the log settle, since its lines for one read don't all have to be there when the view
  // appears.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int before = count(statement);
  const int detailBefore = count(detail);
  const int parameterBefore = count(parameter);
  std::this_thread::sleep_for(std::chrono::seconds(7));
  const int reads = count(detail) - detailBefore;
  EXPECT_GE(reads, 2);
  EXPECT_LE(reads, 5);
  // The growth of all executed statements must equal that of the detail query, so the panel behind
  // the view is at rest.
  EXPECT_EQ(count(statement) - before, reads) << "nothing else is read meanwhile";
  EXPECT_EQ(count(parameter) - parameterBefore, reads);

  // The session ends: the view says so and keeps what it read.
  dbfixture::Psql(srv.dir, "select pg_terminate_backend(" + pid + ")");
  // Found out at the next refresh, when the server has no row left for the PID.
  ASSERT_TRUE(t.WaitFor("PID " + pid + ": session ended", 5)) << t.Capture();
  std::string screen = t.Capture();
  EXPECT_NE(screen.find("PID " + pid + "  " + busy.name() + " on " + srv.db + "  session ended"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Query: " + std::to_string(kept.size()) + " bytes"), std::string::npos) << screen;
  // The server can't be asked about the session any more, so this value can come only from the
  // last read.
  EXPECT_NE(screen.find("wait event        Timeout PgSleep"), std::string::npos) << screen;
  EXPECT_EQ(frameProblem(screen, 120), "") << screen;
  // And keeps working: scrolling, and back to the panel, where it is gone.
  t.Keys({"End"});
  ASSERT_TRUE(t.WaitFor("word")) << t.Capture();
  t.Keys({"Escape"});
  // The filter is still set, but the ended session has left the table below it.
  ASSERT_TRUE(t.WaitFor(": 0 of ")) << t.Capture();
  endWithCtrlC(t);
}

TEST(MonitorDetail, BytesOfAnotherEncodingNeverBreakTheFrame) {
  auto srv = dbfixture::SharedServer();
  harness::TempDir tmp;
  Dba dba(srv.dir);
  dbfixture::Role r(srv.dir, dbfixture::UniqueName("vm_ascii"), "pw");
  // SQL_ASCII stores bytes unchecked, so text that isn't valid UTF-8 can get into the query
  // column.
  const std::string ascii = dbfixture::UniqueName("vm_sqlascii");
  dbfixture::Psql(srv.dir,
                  "create database " + ascii + " encoding SQL_ASCII lc_collate 'C' lc_ctype 'C' template template0");
  {
    // Bytes that are no UTF-8, and sequences that would clear the screen,
    // colour it and set the window's title.
    dbfixture::Client c(srv.host, r.name(), "pw", ascii, tmp / "c");
    // The literal is split after \x9b because a hex escape takes in as many hex digits as follow,
    // and the 1 would become part of it.
    c.Send(
        "select pg_sleep(60) /* \xff\xfe \x1b[2J\x1b[31mred\x1b]0;title\x07 \x9b"
        "1m */;");
    ASSERT_TRUE(dbfixture::WaitForAnswer(
        srv.dir, "select wait_event from pg_stat_activity where usename = '" + r.name() + "'", "PgSleep\n"));

    harness::TempDir home;
    harness::WriteProfile(home, "dba", srv.host, srv.db, dba.role.name(), "pw");
    harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 160, 30));
    openMonitor(t, "dba");
    t.Keys({"2", "/"});
    t.Type("user=" + r.name());
    t.Keys({"Enter"});
    ASSERT_TRUE(t.WaitFor(": 1 of ")) << t.Capture();
    // The backslashes are doubled here, so the screen must show the bytes as written-out escapes
    // and not act on them.
    ASSERT_TRUE(t.WaitFor("/* \\xff\\xfe \\x1b[2J\\x1b[31mred")) << t.Capture();
    EXPECT_EQ(frameProblem(t.Capture(), 160), "") << t.Capture();

    t.Keys({"Enter"});
    ASSERT_TRUE(t.WaitFor("database          " + ascii)) << t.Capture();
    // The detail view shows the whole query, with the bell written as \a and the lone byte as
    // \x9b. Had an escape got through, the frame check after it would find rows cut or shifted.
    ASSERT_TRUE(t.WaitFor("\\xff\\xfe \\x1b[2J\\x1b[31mred\\x1b]0;title\\a \\x9b1m */;")) << t.Capture();
    EXPECT_EQ(frameProblem(t.Capture(), 160), "") << t.Capture();
    endWithCtrlC(t);
  }
  dbfixture::Psql(srv.dir, "drop database " + ascii + " with (force)");
}

TEST(Monitor, TlsAsThePgSslVariablesAskAgainstAServerThatTakesOnlyTls) {
  dbfixture::PrivateServer srv;
  const std::string root = srv.EnableTls();
  ASSERT_FALSE(root.empty());
  // A certificate the server's isn't signed by.
  harness::TempDir tmp;
  int st = 0;
  // A self-signed certificate with a key without a passphrase, so openssl asks no question during
  // the test.
  dbfixture::Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=other -keyout " + (tmp / "other.key") +
                       " -out " + (tmp / "other.crt"),
                   &st);
  ASSERT_EQ(st, 0);
  struct Case {
    std::map<std::string, std::string> env;
    std::string status;  // what the status line says
  };
  // "require" encrypts without checking the certificate, while "verify-full" also needs a root
  // that signed it and a matching host name. With the wrong root the connection must fail even
  // though the server is the right one.
  const std::vector<Case> cases = {
      {{}, "no encryption"},
      {{{"PGSSLMODE", "require"}}, "database " + srv.db() + "  TLS  read at "},
      {{{"PGSSLMODE", "verify-full"}, {"PGSSLROOTCERT", root}}, "  TLS  read at "},
      {{{"PGSSLMODE", "verify-full"}, {"PGSSLROOTCERT", tmp / "other.crt"}}, "certificate verify failed"},
  };
  for (const auto& c : cases) {
    // The map is sorted by name and PGSSLMODE comes before PGSSLROOTCERT, so the trace shows the
    // mode. The last two cases share it.
    SCOPED_TRACE(c.env.empty() ? "no PGSSLMODE" : c.env.begin()->second);
    harness::TempDir home;
    harness::WriteProfile(home, "tls", srv.host(), srv.db(), srv.user(), srv.password());
    harness::TmuxOptions o = harness::InHome(home.path(), 200, 30);
    for (const auto& [name, value] : c.env) o.env[name] = value;
    harness::Tmux t(VANTREL_BIN " load", o);
    openMonitor(t, "tls");
    ASSERT_TRUE(t.WaitFor(c.status, 5)) << t.Capture();
    endWithCtrlC(t);
  }
}

TEST(Monitor, AHostThatNeverAnswersIsCountedOnScreenThenGivenUp) {
  dbfixture::SilentServer silent;
  harness::TempDir home;
  harness::WriteProfile(home, "silent", silent.host(), "sales", "ann", "pw");
  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 200, 30));
  // openMonitor isn't used here, because the connecting line has to be seen before the panel
  // appears.
  ASSERT_TRUE(t.WaitFor("[x] silent")) << t.Capture();
  const auto start = Clock::now();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("connecting to " + silent.host() + " \u2026 1 s", 3)) << t.Capture();
  ASSERT_TRUE(t.WaitFor("connecting to " + silent.host() + " \u2026 3 s", 4)) << t.Capture();
  // The panel comes up only after the connection is given up at 15 seconds, so this wait has to be
  // longer than the others.
  ASSERT_TRUE(t.WaitFor("1 ActiveSessions", 16)) << t.Capture();
  // One second less than the limit, as the timing of the key and of the screen polling isn't
  // exact.
  EXPECT_GE(Clock::now() - start, std::chrono::seconds(14));
  ASSERT_TRUE(t.WaitFor("no answer in 15 s")) << t.Capture();
  EXPECT_EQ(t.Capture().find("connecting to"), std::string::npos) << t.Capture();
  endWithCtrlC(t);
}

TEST(MonitorPanels, MinusTwiceReadsEveryHalfSecondAndPlusBringsTheDefaultBack) {
  auto srv = dbfixture::SharedServer();
  dbfixture::Role r(srv.dir, dbfixture::UniqueName("vm_period"), "pw");
  dbfixture::Psql(srv.dir, "alter role " + r.name() + " set log_statement = 'all'");
  harness::TempDir home;
  harness::WriteProfile(home, "p", srv.host, srv.db, r.name(), "pw");
  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 160, 30));
  openMonitor(t, "p");
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, r.name(), 1));
  const std::string pid = dbfixture::PidOf(srv.dir, r.name());
  t.Keys({"-", "-"});
  // The period is written on the status line as long as it differs from the default.
  ASSERT_TRUE(t.WaitFor("  every 0.5 s")) << t.Capture();
  // A little more than one new period, so that the count starts when the faster pace is already
  // running.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  int before = statementsOf(srv.dir, pid);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // Three seconds hold about six reads at this pace, against two at the most with the default
  // period.
  EXPECT_GE(statementsOf(srv.dir, pid) - before, 5) << "a read every half second";
  t.Keys({"+", "+"});
  ASSERT_TRUE(waitForRow(t, {"read at "})) << t.Capture();
  // The text about the period has to disappear, which WaitFor can't wait for, so the screen is
  // polled for up to two seconds.
  for (int i = 0; i < 40 && t.Capture().find("every ") != std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(t.Capture().find("every "), std::string::npos) << t.Capture();
  endWithCtrlC(t);
}

TEST(MonitorPanels, WhatRunsLongestFirstTheIdleHiddenOnIAndTwoFilterTerms) {
  auto srv = dbfixture::SharedServer();
  harness::TempDir tmp;
  Dba dba(srv.dir);
  dbfixture::Role app(srv.dir, dbfixture::UniqueName("vm_app"), "pw");
  dbfixture::IdleSessions idle(srv.host, app.name(), "pw", srv.db, 1);
  // The long run of r makes the text wider than the widest screen tried below, so the query has to
  // be cut at each width.
  const std::string report = "select pg_sleep(60), '" + std::string(270, 'r') + " report'";
  dbfixture::Client busy(srv.host, app.name(), "pw", "postgres", tmp / "busy");
  busy.Send(report + ";");
  // Counts active sessions, so that the long query is known to be running before the order of the
  // rows is checked.
  ASSERT_TRUE(dbfixture::WaitForAnswer(
      srv.dir, "select count(*) from pg_stat_activity where usename = '" + app.name() + "' and state = 'active'",
      "1\n"));
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, app.name(), 2));
  harness::TempDir home;
  harness::WriteProfile(home, "dba", srv.host, srv.db, dba.role.name(), "pw");
  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 160, 40));
  openMonitor(t, "dba");
  t.Keys({"2", "/"});
  t.Type("user=" + app.name());
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor(": 2 of ")) << t.Capture();
  auto rows = rowsBelow(t.Capture(), " PID USER");
  ASSERT_GE(rows.size(), 2u) << t.Capture();
  // The idle session was opened first and has waited longer, yet the running query must come
  // before it.
  EXPECT_NE(rows[0].find("pg_sleep"), std::string::npos) << "the active query above the idle session:\n" << t.Capture();
  EXPECT_NE(rows[1].find(" idle "), std::string::npos) << t.Capture();

  // The query takes the width the other columns leave: its row runs to the
  // frame with the query's text, at every width.
  const std::string busyPid = dbfixture::Psql(
      srv.dir, "select pid from pg_stat_activity where usename = '" + app.name() + "' and state = 'active'");
  for (int width : {80, 120, 160, 220}) {
    t.Resize(width, 40);
    bool ok = false;
    std::string row;
    for (int i = 0; i < 60 && !ok; ++i) {
      // The row is found by its PID at the left edge, since the query's text is cut at a different
      // place at each width.
      row = rowWith(t.Capture(), "║" + busyPid.substr(0, busyPid.size() - 1) + " ");
      // The query's text (cut with an ellipsis) right up to the frame.
      ok = utf8::Width(row) == width && row.find("select") != std::string::npos && row.find(" ║") == std::string::npos;
      if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ok) << width << ":\n" << t.Capture();
    // No text column is padded past its widest text in view.
    EXPECT_EQ(row.find(app.name() + "   "), std::string::npos) << width << ":\n" << row;
  }
  t.Resize(160, 40);

  // i hides the idle session, and says so.
  t.Keys({"i"});
  // Both sessions still match the filter, so the drop from 2 to 1 comes from hiding the idle one.
  ASSERT_TRUE(t.WaitFor(": 1 of ")) << t.Capture();
  EXPECT_NE(t.Capture().find("idle sessions hidden (i shows them)"), std::string::npos) << t.Capture();
  t.Keys({"i"});
  ASSERT_TRUE(t.WaitFor(": 2 of ")) << t.Capture();

  // Two terms: both must hold.
  t.Keys({"/", "C-u"});
  t.Type("user=" + app.name() + " database=postgres");
  t.Keys({"Enter"});
  // Both sessions belong to the user, but just the busy one is connected to postgres, so either
  // term missing would change the result.
  ASSERT_TRUE(t.WaitFor(": 1 of ")) << t.Capture();
  EXPECT_NE(rowsBelow(t.Capture(), " PID USER")[0].find("pg_sleep"), std::string::npos) << t.Capture();
  endWithCtrlC(t);
  // Stops the sleeping query instead of leaving it to run out its 60 seconds. For the idle session
  // a cancel has no effect.
  dbfixture::Psql(srv.dir, "select pg_cancel_backend(pid) from pg_stat_activity where usename = '" + app.name() + "'");
}

TEST(MonitorPanels, EveryEndAndItsOutcomeIsInTheEventLog) {
  auto srv = dbfixture::SharedServer();
  Dba dba(srv.dir);
  dbfixture::Role victim(srv.dir, dbfixture::UniqueName("vm_victim"), "pw");
  dbfixture::Role kept(srv.dir, dbfixture::UniqueName("vm_kept"), "pw");
  dbfixture::IdleSessions v(srv.host, victim.name(), "pw", srv.db, 1);
  dbfixture::IdleSessions k(srv.host, kept.name(), "pw", srv.db, 1);
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, victim.name(), 1));
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, kept.name(), 1));
  const std::string victimPid = dbfixture::PidOf(srv.dir, victim.name());
  const std::string keptPid = dbfixture::PidOf(srv.dir, kept.name());
  harness::TempDir home;
  harness::WriteProfile(home, "dba", srv.host, srv.db, dba.role.name(), "pw");
  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 160, 40));
  openMonitor(t, "dba");
  // Filters down to the user's one session and presses k, but stops at the question, so that the
  // test can act before the answer.
  auto endOf = [&](const std::string& user) {
    t.Keys({"/", "C-u"});
    t.Type("user=" + user);
    t.Keys({"Enter"});
    ASSERT_TRUE(t.WaitFor(": 1 of ")) << t.Capture();
    t.Keys({"k"});
    ASSERT_TRUE(t.WaitFor("? y/n")) << t.Capture();
  };
  t.Keys({"2"});
  ASSERT_NO_FATAL_FAILURE(endOf(victim.name()));
  t.Keys({"y"});
  ASSERT_TRUE(t.WaitFor("Ended session PID " + victimPid)) << t.Capture();
  // The right goes between the question and the answer: the server refuses.
  ASSERT_NO_FATAL_FAILURE(endOf(kept.name()));
  // The question has already been let through with the right in place, so the y goes to the
  // server, and it is the server that refuses.
  dbfixture::Psql(srv.dir, "revoke pg_signal_backend from " + dba.role.name());
  t.Keys({"y"});
  ASSERT_TRUE(t.WaitFor("PID " + keptPid + ": ")) << t.Capture();
  // The refused session must still be there, counted at the server.
  EXPECT_EQ(dbfixture::SessionCount(srv.dir, kept.name()), 1);
  endWithCtrlC(t);

  // Read after the monitor has ended, so the records of both attempts are in it.
  const std::string log = logOf(home);
  auto has = [&](const std::string& pid, const std::string& text) {
    for (const auto& l : harness::Lines(log)) {
      // The host, the PID and the text must stand in one record. The blanks around the PID keep 12
      // from matching 123.
      if (l.find(" host=" + srv.host + " ") != std::string::npos && l.find(" pid=" + pid + " ") != std::string::npos &&
          l.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  // The question, the answer, the attempt and its outcome are four things to find for the one
  // session, so the log tells who was asked about as well as what was done.
  EXPECT_TRUE(has(victimPid, "msg=\"asked to end a session\"")) << log;
  EXPECT_TRUE(has(victimPid, "msg=answered answer=y")) << log;
  EXPECT_TRUE(has(victimPid, "msg=\"ending a session\"")) << log;
  EXPECT_TRUE(has(victimPid, "outcome=done")) << log;
  EXPECT_TRUE(has(keptPid, "level=warning msg=\"the server did not end the session\"")) << log;
  EXPECT_TRUE(has(keptPid, "error=")) << log;
  // Each role here has the password pw, so finding these two letters anywhere would mean a leak.
  // Names used in this test must not contain them.
  EXPECT_EQ(log.find("pw"), std::string::npos) << "no password in the log:\n" << log;
}

}  // namespace
