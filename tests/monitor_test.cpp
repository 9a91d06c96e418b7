// The session monitor end to end: `vantrel load` in a real terminal (tmux)
// against real PostgreSQL servers, from the chooser to Ctrl+C.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "tests/harness/tempdir.h"
#include "tests/harness/tmux.h"
#include "tests/harness/db_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A settings home holding one profile, named `name`.
void writeProfile(const harness::TempDir& home, const std::string& name, const std::string& host,
                  const std::string& db, const std::string& user, const std::string& password) {
  harness::MakeDirs(home / ".vantrel/hosts");
  harness::WriteFile(home / (".vantrel/hosts/" + name),
                     "{\n \"secret\": " + jsonString(password) + ",\n \"hostname\": " +
                         jsonString(host) + ",\n \"databaseName\": " + jsonString(db) +
                         ",\n \"username\": " + jsonString(user) + "\n}",
                     0600);
}

std::vector<std::string> lines(const std::string& screen) {
  std::vector<std::string> out;
  std::istringstream in(screen);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The count shown for `user` in the table, or -1 when the user has no row.
int shownCount(const std::string& screen, const std::string& user) {
  for (const auto& l : lines(screen)) {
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
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (Clock::now() < deadline) {
    if (shownCount(t.Capture(), user) == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

harness::TmuxOptions inHome(const harness::TempDir& home, int cols = 100, int rows = 40) {
  harness::TmuxOptions o;
  o.cols = cols;
  o.rows = rows;
  o.env["HOME"] = home.path();
  return o;
}

// Starts `vantrel load`, chooses the only profile and waits for the monitor.
void openMonitor(harness::Tmux& t, const std::string& profile) {
  ASSERT_TRUE(t.WaitFor("[x] " + profile)) << t.Capture();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("1 ActiveSessions")) << t.Capture();
}

// Ctrl+C ends the monitor at once with exit status 0 and the terminal as it was.
void endWithCtrlC(harness::Tmux& t) {
  auto start = Clock::now();
  t.Keys({"C-c"});
  auto status = t.WaitExit(5);
  ASSERT_TRUE(status.has_value()) << t.Capture();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(t.SttyAfter(), t.SttyBefore());
}

std::string logOf(const harness::TempDir& home) {
  return harness::ReadFileIfExists(home / ".vantrel/logs/log");
}

// The records the load road writes, in this order.
void expectMonitorRecords(const std::string& log, const std::string& profile) {
  size_t loaded = log.find("level=info msg=\"config loading to ui\" loaded=" + profile + "\n");
  size_t panels = log.find("level=info msg=\"got this far\" initPanels=ran\n");
  size_t init = log.find("level=info msg=\"got this far\" init=ran\n");
  ASSERT_NE(loaded, std::string::npos) << log;
  ASSERT_NE(panels, std::string::npos) << log;
  ASSERT_NE(init, std::string::npos) << log;
  EXPECT_LT(loaded, panels) << log;
  EXPECT_LT(panels, init) << log;
}

TEST(Monitor, ShowsEachUsersSessionsAndFollowsNewOnes) {
  auto srv = dbfixture::SharedServer();
  dbfixture::Role a(srv.dir, dbfixture::UniqueName("vm_a"), "pw a");
  dbfixture::Role b(srv.dir, dbfixture::UniqueName("vm_b"), "pw b");
  dbfixture::IdleSessions as(srv.host, a.name(), a.password(), srv.db, 3);
  dbfixture::IdleSessions bs(srv.host, b.name(), b.password(), srv.db, 1);
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, a.name(), 3));
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, b.name(), 1));

  harness::TempDir home;
  writeProfile(home, "shared", srv.host, srv.db, srv.user, srv.password);
  harness::Tmux t(VANTREL_BIN " load", inHome(home, 100, 50));
  openMonitor(t, "shared");
  ASSERT_TRUE(waitForCount(t, a.name(), 3, 2)) << t.Capture();
  std::string screen = t.Capture();
  auto rows = lines(screen);
  EXPECT_EQ(rows[0], "╔" + [] { std::string s; for (int i = 0; i < 98; ++i) s += "═"; return s; }() + "╗");
  EXPECT_EQ(rows[1].rfind("║  1 ActiveSessions ", 0), 0u) << screen;
  EXPECT_EQ(rows[2].rfind("║USER ", 0), 0u) << screen;
  EXPECT_NE(rows[2].find(" SESSIONS"), std::string::npos) << screen;
  EXPECT_EQ(shownCount(screen, b.name()), 1) << screen;
  EXPECT_GE(shownCount(screen, srv.user), 1) << screen;
  EXPECT_NE(screen.find("host " + srv.host + "  database " + srv.db + "  read at "),
            std::string::npos)
      << screen;

  // The tab is highlighted (reverse video), the header bold.
  std::string coloured = t.Capture(true);
  EXPECT_NE(coloured.find("\x1b[7m1 ActiveSessions"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find("\x1b[1mUSER"), std::string::npos) << coloured;

  // Two more sessions show within a refresh or two.
  dbfixture::IdleSessions more(srv.host, b.name(), b.password(), srv.db, 2);
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, b.name(), 3));
  EXPECT_TRUE(waitForCount(t, b.name(), 3, 5)) << t.Capture();

  // q and Escape don't end the monitor.
  t.Keys({"q", "Escape"});
  EXPECT_FALSE(t.WaitExit(0.5).has_value());
  EXPECT_NE(t.Capture().find("1 ActiveSessions"), std::string::npos);

  endWithCtrlC(t);
  expectMonitorRecords(logOf(home), "shared");
}

TEST(Monitor, ShowsTheErrorWhileTheServerIsDownKeepingTheRowsAndRecovers) {
  dbfixture::PrivateServer srv;
  harness::TempDir home;
  writeProfile(home, srv.host(), srv.host(), srv.db(), srv.user(), srv.password());
  harness::Tmux t(VANTREL_BIN " load", inHome(home));
  openMonitor(t, srv.host());
  ASSERT_TRUE(waitForCount(t, srv.user(), 1, 2)) << t.Capture();

  srv.Stop();
  ASSERT_TRUE(t.WaitFor("error at", 5)) << t.Capture();
  std::string screen = t.Capture();
  EXPECT_NE(screen.find("  rows of "), std::string::npos) << screen;
  EXPECT_NE(screen.find("refused"), std::string::npos) << screen;
  EXPECT_EQ(shownCount(screen, srv.user()), 1) << "the rows read before stay: " << screen;

  srv.Start();
  ASSERT_TRUE(t.WaitFor("  read at ", 5)) << t.Capture();
  EXPECT_EQ(t.Capture().find("error at"), std::string::npos);
  EXPECT_EQ(shownCount(t.Capture(), srv.user()), 1);

  srv.Stop();  // Ctrl+C ends the monitor all the same while the server is away
  ASSERT_TRUE(t.WaitFor("error at", 5)) << t.Capture();
  endWithCtrlC(t);
}

TEST(Monitor, CtrlCEndsAtOnceWhileAReadHangs) {
  dbfixture::PrivateServer srv;
  harness::TempDir home;
  writeProfile(home, "frozen", srv.host(), srv.db(), srv.user(), srv.password());
  harness::Tmux t(VANTREL_BIN " load", inHome(home));
  openMonitor(t, "frozen");
  ASSERT_TRUE(waitForCount(t, srv.user(), 1, 2)) << t.Capture();

  // Freeze the server process behind the monitor's connection: the next read
  // waits for an answer that doesn't come.
  std::string pid = dbfixture::Psql(
      srv.dir(), "select pid from pg_stat_activity where usename = '" + srv.user() + "'");
  int backend = std::atoi(pid.c_str());
  ASSERT_GT(backend, 0) << pid;
  ASSERT_EQ(kill(backend, SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // a read is under way
  endWithCtrlC(t);
  kill(backend, SIGCONT);
}

TEST(Monitor, UnreachableHostGivesTheFramedScreenWithTheErrorAndRedrawsOnResize) {
  harness::TempDir home;
  writeProfile(home, "nowhere", "127.0.0.3", "sales", "ann", "pw");
  harness::Tmux t(VANTREL_BIN " load", inHome(home, 80, 20));
  openMonitor(t, "nowhere");
  ASSERT_TRUE(t.WaitFor("refused")) << t.Capture();
  std::string screen = t.Capture();
  EXPECT_NE(screen.find("║host 127.0.0.3  database sales  error at "), std::string::npos) << screen;
  EXPECT_EQ(lines(screen)[2].rfind("║USER ", 0), 0u) << screen;
  EXPECT_EQ(lines(screen)[3], "║" + std::string(78, ' ') + "║") << "no rows: " << screen;

  auto frame = [](int cols, int rows) {
    std::vector<std::string> want;
    std::string h;
    for (int i = 0; i < cols - 2; ++i) h += "═";
    want.push_back("╔" + h + "╗");
    for (int i = 0; i < rows - 2; ++i) want.push_back("║");
    want.push_back("╚" + h + "╝");
    return want;
  };
  for (auto [cols, rows] : {std::pair{50, 12}, std::pair{120, 30}}) {
    t.Resize(cols, rows);
    auto want = frame(cols, rows);
    bool ok = false;
    for (int tries = 0; tries < 100 && !ok; ++tries) {
      auto got = lines(t.Capture());
      ok = got.size() == want.size() && got.front() == want.front() && got.back() == want.back();
      for (size_t i = 1; ok && i + 1 < got.size(); ++i) {
        ok = got[i].rfind("║", 0) == 0 && got[i].size() >= 3 &&
             got[i].compare(got[i].size() - 3, 3, "║") == 0;
      }
      if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(ok) << cols << "x" << rows << ":\n" << t.Capture();
  }
  endWithCtrlC(t);
  expectMonitorRecords(logOf(home), "nowhere");
}

}  // namespace
