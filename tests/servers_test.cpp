// The servers panel end to end: `vantrel load` in tmux with several
// profiles, against the test server, servers of the tests' own, listeners
// that never answer or answer garbage, and profiles that can't be used.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "tests/harness/db_fixture.h"
#include "tests/harness/profile.h"
#include "tests/harness/tempdir.h"
#include "tests/harness/tmux.h"

namespace {

using Clock = std::chrono::steady_clock;

// Another spelling of an IPv4 address that names the same one: its second
// and third parts in octal with that many leading zeros (none: as they
// are), as the resolver reads them, so that one server has many profile
// names.
std::string spelled(const std::string& address, int second, int third = 0) {
  std::vector<std::string> parts;
  std::istringstream in(address);
  for (std::string p; std::getline(in, p, '.');) parts.push_back(p);
  auto zeros = [](const std::string& part, int n) {
    if (n == 0) return part;
    std::ostringstream octal;
    octal << std::string(static_cast<size_t>(n), '0') << std::oct << std::stoi(part);
    return octal.str();
  };
  return parts[0] + "." + zeros(parts[1], second) + "." + zeros(parts[2], third) + "." + parts[3];
}

// The row of the table for `server` (its line on screen), or empty.
std::string rowOf(const std::string& screen, const std::string& server) {
  for (const auto& l : harness::Lines(screen)) {
    if (l.rfind("║" + server + " ", 0) == 0) return l;
  }
  return "";
}

// The row's index among the screen's lines, or -1.
int lineOf(const std::string& screen, const std::string& server) {
  auto all = harness::Lines(screen);
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].rfind("║" + server + " ", 0) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Waits until `server`'s row holds every one of `texts`.
bool waitForRow(harness::Tmux& t, const std::string& server, const std::vector<std::string>& texts,
                double seconds = 10) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (Clock::now() < deadline) {
    const std::string row = rowOf(t.Capture(), server);
    bool all = !row.empty();
    for (const auto& text : texts) all = all && row.find(text) != std::string::npos;
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Chooses the profile `name` in the chooser and waits for the monitor.
void openOn(harness::Tmux& t, const std::string& name) {
  ASSERT_TRUE(t.WaitFor("menu exits in")) << t.Capture();
  for (int i = 0; i < 300; ++i) {
    bool at = false;
    for (const auto& l : harness::Lines(t.Capture())) at = at || l == "[x] " + name;
    if (at) break;
    t.Keys({"j"});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("1 ActiveSessions")) << t.Capture();
}

// The settings file of a test's home, before the program writes its own.
void writeSettings(const harness::TempDir& home, const std::string& text) {
  harness::MakeDirs(home / ".vantrel/config");
  harness::WriteFile(home / ".vantrel/config/config.toml", text, 0644);
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Servers, DownAndRefusedFirstInWordsTheHealthyWithTheirFiguresAndEnterMoves) {
  auto srv = dbfixture::SharedServer();
  harness::TempDir tmp;
  dbfixture::Role dba(srv.dir, dbfixture::UniqueName("vs_dba"), "pw");
  dbfixture::Psql(srv.dir, "grant pg_monitor to " + dba.name());
  dbfixture::Role holder(srv.dir, dbfixture::UniqueName("vs_hold"), "pw");
  dbfixture::Role waiter(srv.dir, dbfixture::UniqueName("vs_wait"), "pw");
  const std::string table = dbfixture::UniqueName("vs_locked");
  dbfixture::Psql(srv.dir, "create table " + table + " (x int); grant all on " + table + " to public");
  std::string maxConnections = dbfixture::Psql(srv.dir, "show max_connections");
  while (!maxConnections.empty() && maxConnections.back() == '\n') maxConnections.pop_back();

  dbfixture::Client h(srv.host, holder.name(), "pw", "postgres", tmp / "h");
  h.Send("begin; lock table " + table + ";");
  ASSERT_TRUE(dbfixture::WaitForAnswer(
      srv.dir, "select state from pg_stat_activity where usename = '" + holder.name() + "'", "idle in transaction\n"));
  dbfixture::Client w(srv.host, waiter.name(), "pw", "postgres", tmp / "w");
  w.Send("select * from " + table + ";");
  ASSERT_TRUE(dbfixture::WaitForAnswer(
      srv.dir,
      "select count(*) from pg_stat_activity where usename = '" + waiter.name() + "' and wait_event = 'relation'",
      "1\n"));

  // Two addresses of the test server, each to a database of its own; a
  // wrong password; an address where nothing listens.
  const std::string first = srv.host;
  const std::string second = spelled(srv.host, 1);
  const std::string wrong = spelled(srv.host, 2);
  const std::string nowhere = "127.0.0.3";
  harness::TempDir home;
  harness::WriteProfile(home, first, first, srv.db, dba.name(), "pw");
  harness::WriteProfile(home, second, second, "postgres", dba.name(), "pw");
  harness::WriteProfile(home, wrong, wrong, srv.db, dba.name(), "not the password");
  harness::WriteProfile(home, nowhere, nowhere, srv.db, dba.name(), "pw");
  // Any wait on a lock is trouble here.
  writeSettings(home, "troubleLockWaitSeconds = 0\n");
  const std::string failedLogin = "password authentication failed for user \"" + dba.name() + "\"";
  const int failedBefore = count(harness::ReadFileIfExists(srv.dir + "/server.log"), failedLogin);

  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 200, 30));
  openOn(t, first);
  t.Keys({"5"});
  ASSERT_TRUE(t.WaitFor("5 Servers")) << t.Capture();
  ASSERT_TRUE(waitForRow(t, first, {" up ", " " + maxConnections + " ", "1 waiting"})) << t.Capture();
  ASSERT_TRUE(waitForRow(t, second, {" up ", " " + maxConnections + " ", "1 waiting"})) << t.Capture();
  ASSERT_TRUE(waitForRow(t, wrong, {"login refused", "down"})) << t.Capture();
  ASSERT_TRUE(waitForRow(t, nowhere, {"connection refused", "down"})) << t.Capture();
  ASSERT_TRUE(t.WaitFor("4 servers: 2 up, 2 down, 2 in trouble")) << t.Capture();
  std::string screen = t.Capture();
  // Down first (by name), then the two in trouble, under the frame, the tab
  // bar, the line of the fleet's sessions, the chart line and the header.
  EXPECT_EQ(lineOf(screen, nowhere), 5) << screen;
  EXPECT_EQ(lineOf(screen, wrong), 6) << screen;
  EXPECT_EQ(lineOf(screen, first), 7) << screen;
  EXPECT_EQ(lineOf(screen, second), 8) << screen;
  EXPECT_EQ(screen.find("pw"), std::string::npos) << "no password on screen: " << screen;

  // Refreshes go on; the refused login is not tried again.
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  EXPECT_NE(rowOf(t.Capture(), wrong).find("login refused"), std::string::npos) << t.Capture();
  EXPECT_LE(count(harness::ReadFileIfExists(srv.dir + "/server.log"), failedLogin) - failedBefore, 1);
  // The TREND column: the sessions of a server that is up over the reads,
  // and blanks (no reads) for one that is down.
  screen = t.Capture();
  EXPECT_NE(rowOf(screen, first).find("\u2581"), std::string::npos) << screen;
  for (const char* block : {"\u2581", "\u2582", "\u2583", "\u2584", "\u2585", "\u2586", "\u2587", "\u2588"}) {
    EXPECT_EQ(rowOf(screen, nowhere).find(block), std::string::npos) << screen;
  }

  // Enter on a row that is down says why and stays.
  t.Keys({"Home", "Enter"});
  ASSERT_TRUE(t.WaitFor(nowhere + " is down (connection refused)")) << t.Capture();
  // Enter on the second address moves the monitor there.
  t.Keys({"End", "Enter"});
  ASSERT_TRUE(t.WaitFor("host " + second + "  database postgres  read at ")) << t.Capture();
  EXPECT_NE(t.Capture(true).find("\x1b[7m1 ActiveSessions"), std::string::npos) << t.Capture(true);
  screen = t.Capture();
  EXPECT_NE(screen.find(dba.name()), std::string::npos) << screen;
  t.Keys({"C-c"});
  ASSERT_TRUE(t.WaitExit(5).has_value());
  const std::string log = harness::ReadFileIfExists(home / ".vantrel/logs/log");
  EXPECT_EQ(count(log, "msg=\"config loading to ui\" loaded=" + second + "\n"), 1) << log;
  EXPECT_EQ(log.find("pw"), std::string::npos) << log;
  // The sessions of the monitor and of the panel are gone with it.
  EXPECT_TRUE(dbfixture::WaitForSessions(srv.dir, dba.name(), 0));
}

TEST(Servers, OneThatHangsWaitsOnItsRowTheOthersRefreshAndFollowTheirServer) {
  dbfixture::PrivateServer srv;
  dbfixture::SilentServer silent;
  dbfixture::GarbageServer garbage;
  harness::TempDir home;
  harness::WriteProfile(home, "healthy", srv.host(), srv.db(), srv.user(), srv.password());
  harness::WriteProfile(home, "silent", silent.host(), "db", "u", "pw");
  harness::WriteProfile(home, "garbage", garbage.host(), "db", "u", "pw");
  harness::WriteProfile(home, "nohost", "db.nowhere.invalid", "db", "u", "pw");
  harness::WriteFile(home / ".vantrel/hosts/broken", "{\"hostname\": 1}", 0600);

  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 160, 30));
  openOn(t, "healthy");
  t.Keys({"5"});
  ASSERT_TRUE(waitForRow(t, "healthy", {" up "}, 5)) << t.Capture();
  ASSERT_TRUE(waitForRow(t, "garbage", {"not a PostgreSQL server", "down"}, 5)) << t.Capture();
  ASSERT_TRUE(waitForRow(t, "nohost", {"no such host", "down"}, 5)) << t.Capture();
  ASSERT_TRUE(waitForRow(t, "broken", {"invalid config file", "down"}, 5)) << t.Capture();
  ASSERT_TRUE(waitForRow(t, "silent", {"waiting for the server "}, 5)) << t.Capture();

  // While the silent one waits, the healthy row keeps refreshing: its
  // uptime moves on from one refresh to the next.
  auto uptime = [&] {
    std::istringstream in(rowOf(t.Capture(), "healthy"));
    std::string server, state, version, up;
    in >> server >> state >> version >> up;
    return up;
  };
  const std::string before = uptime();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_NE(uptime(), before) << t.Capture();
  EXPECT_NE(rowOf(t.Capture(), "silent").find("waiting for the server "), std::string::npos) << t.Capture();

  // The server goes away, and comes back: the row follows.
  srv.Stop();
  ASSERT_TRUE(waitForRow(t, "healthy", {"connection refused", "down"}, 6)) << t.Capture();
  srv.Start();
  ASSERT_TRUE(waitForRow(t, "healthy", {" up "}, 6)) << t.Capture();
  // The silent one, still waiting, is neither up nor down yet.
  EXPECT_NE(t.Capture().find("5 servers: 1 up, 3 down, 0 in trouble"), std::string::npos) << t.Capture();
  t.Keys({"C-c"});
  ASSERT_TRUE(t.WaitExit(5).has_value());
}

TEST(Servers, TwoHundredProfilesReadSideBySideFilteredAndSorted) {
  dbfixture::PrivateServer srv;
  // Room for the panel's 200 connections, the monitor's and the tests'.
  dbfixture::Psql(srv.dir(), "alter system set max_connections = 300");
  srv.Restart();
  // 200 names of the server's one address (see `spelled`).
  harness::TempDir home;
  std::vector<std::string> names;
  for (int a = 0; a < 20; ++a) {
    for (int b = 0; b < 10; ++b) names.push_back(spelled(srv.host(), a, b));
  }
  for (const auto& name : names) harness::WriteProfile(home, name, name, srv.db(), srv.user(), srv.password());

  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 160, 40));
  openOn(t, names.front());
  t.Keys({"5"});
  ASSERT_TRUE(t.WaitFor("200 servers: 200 up, 0 down, 0 in trouble", 30)) << t.Capture();
  EXPECT_NE(t.Capture().find("rows 1-"), std::string::npos) << t.Capture();
  // Each server holds the panel's one connection and no more, refresh
  // after refresh.
  const std::string sessions = "select count(*) from pg_stat_activity where usename = '" + srv.user() + "'";
  ASSERT_TRUE(dbfixture::WaitForAnswer(srv.dir(), sessions, "201\n"));
  const std::string pids = dbfixture::Psql(srv.dir(),
                                           "select string_agg(pid::text, ',' order by pid) from "
                                           "pg_stat_activity where usename = '" +
                                               srv.user() + "'");
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  EXPECT_EQ(dbfixture::Psql(srv.dir(),
                            "select string_agg(pid::text, ',' order by pid) from "
                            "pg_stat_activity where usename = '" +
                                srv.user() + "'"),
            pids)
      << "no new login after the first";

  t.Keys({"/"});
  t.Type("STATE=down");
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("filter STATE=down: 0 of 200 rows")) << t.Capture();
  t.Keys({"/", "C-u", "Enter"});
  // s sorts by the next column, STATE.
  t.Keys({"s"});
  ASSERT_TRUE(t.WaitFor("STATE\u25b2")) << t.Capture();
  t.Keys({"C-c"});
  ASSERT_TRUE(t.WaitExit(5).has_value());
}

}  // namespace
