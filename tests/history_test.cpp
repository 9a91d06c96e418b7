// The monitor's history end to end: `vantrel load` in tmux against the test
// server, its chart line following what the server holds, stepping back to
// an earlier read (where nothing can be acted on), pausing while the reads go
// on, and a server that went away kept as a gap.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/harness/db_fixture.h"
#include "tests/harness/profile.h"
#include "tests/harness/tempdir.h"
#include "tests/harness/tmux.h"

namespace {

using Clock = std::chrono::steady_clock;

void openMonitor(harness::Tmux& t, const std::string& profile) {
  ASSERT_TRUE(t.WaitFor("[x] " + profile)) << t.Capture();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("1 ActiveSessions")) << t.Capture();
}

// The panel's chart line: the screen's line that starts with "sessions ".
std::string chartLine(const std::string& screen) {
  std::istringstream in(screen);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("║sessions ", 0) == 0) return l;
  }
  return "";
}

// The sparkline of the sessions on the chart line: what lies between
// "sessions " and the value after it.
std::string sessionsSparkline(const std::string& line) {
  const std::string start = "║sessions ";
  if (line.rfind(start, 0) != 0) return "";
  const std::string rest = line.substr(start.size());
  const size_t value = rest.find_first_of("0123456789-");
  std::string spark = value == std::string::npos ? rest : rest.substr(0, value);
  if (!spark.empty() && spark.back() == ' ') spark.pop_back();  // the blank before the value
  return spark;
}

// The block characters (U+2581..U+2588) in `text`, by height.
std::set<std::string> blocks(const std::string& text) {
  std::set<std::string> found;
  for (size_t i = 0; i + 3 <= text.size(); ++i) {
    const std::string c = text.substr(i, 3);
    if (c >= "\u2581" && c <= "\u2588") found.insert(c);
  }
  return found;
}

// The screen's text inside the frame, its rows joined by a blank, so that a
// text the status line wraps is found whole.
std::string flat(const std::string& screen) {
  const std::string bar = "\u2551";
  std::string out;
  std::istringstream in(screen);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind(bar, 0) == 0) l = l.substr(bar.size());
    if (l.size() >= bar.size() && l.compare(l.size() - bar.size(), bar.size(), bar) == 0) {
      l.resize(l.size() - bar.size());
    }
    l.erase(l.find_last_not_of(' ') + 1);
    out += l + " ";
  }
  return out;
}

bool shows(harness::Tmux& t, const std::string& text) { return flat(t.Capture()).find(text) != std::string::npos; }

// Waits until the screen shows `text`, wrapped or not.
bool waitFor(harness::Tmux& t, const std::string& text, double seconds = 5) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (Clock::now() < deadline) {
    if (shows(t, text)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return shows(t, text);
}

// The time of the read on screen while in the past ("12:57:36"), or empty.
std::string historyTime(const std::string& screen) {
  const std::string text = flat(screen);
  const size_t at = text.find("history ");
  return at == std::string::npos ? "" : text.substr(at + 8, 8);
}

// Presses `key` and waits until the read on screen has changed (or the
// monitor said why it didn't), so that a slow screen is never pressed past
// the read a test looks for.
void press(harness::Tmux& t, const std::string& key) {
  const std::string before = historyTime(t.Capture());
  t.Keys({key});
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < deadline) {
    const std::string screen = t.Capture();
    if (historyTime(screen) != before || flat(screen).find("nothing kept") != std::string::npos ||
        flat(screen).find("the latest read") != std::string::npos) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Presses `key` until the screen holds `text` (at most `times` presses).
bool pressUntil(harness::Tmux& t, const std::string& key, const std::string& text, int times = 20) {
  for (int i = 0; i < times && !shows(t, text); ++i) press(t, key);
  return shows(t, text);
}

bool isLive(const std::string& screen) {
  const std::string text = flat(screen);
  return text.find("history ") == std::string::npos && text.find("paused since") == std::string::npos;
}

void endWithCtrlC(harness::Tmux& t) {
  t.Keys({"C-c"});
  auto status = t.WaitExit(5);
  ASSERT_TRUE(status.has_value()) << t.Capture();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(t.SttyAfter(), t.SttyBefore());
}

TEST(History, TwoSessionsThenTenAreChartedSteppedBackToAndNothingIsActedOnThere) {
  auto srv = dbfixture::SharedServer();
  dbfixture::Role r(srv.dir, dbfixture::UniqueName("vh_held"), "pw");
  dbfixture::IdleSessions two(srv.host, r.name(), "pw", srv.db, 2);
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, r.name(), 2));
  harness::TempDir home;
  harness::WriteProfile(home, "shared", srv.host, srv.db, srv.user, srv.password);
  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 140, 30));
  openMonitor(t, "shared");
  // The first panel draws no chart.
  EXPECT_EQ(chartLine(t.Capture()), "") << t.Capture();

  t.Keys({"2", "/"});
  t.Type("user=" + r.name());
  t.Keys({"Enter"});
  ASSERT_TRUE(waitFor(t, ": 2 of ")) << t.Capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));  // reads with two
  std::optional<dbfixture::IdleSessions> eight;
  eight.emplace(srv.host, r.name(), "pw", srv.db, 8);
  ASSERT_TRUE(waitFor(t, ": 10 of ", 10)) << t.Capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // and with ten

  // The sessions' sparkline rose: at least two heights, the span said.
  std::string screen = t.Capture();
  const std::string line = chartLine(screen);
  EXPECT_GE(blocks(sessionsSparkline(line)).size(), 2u) << screen;
  EXPECT_NE(line.find("active "), std::string::npos) << line;
  EXPECT_NE(line.find("waiting "), std::string::npos) << line;
  EXPECT_TRUE(std::regex_search(line, std::regex("last [0-9]+ s"))) << line;

  // Back to a read with two: the status line says when it was.
  ASSERT_TRUE(pressUntil(t, "[", ": 2 of ")) << t.Capture();
  screen = t.Capture();
  EXPECT_TRUE(std::regex_search(flat(screen), std::regex("history [0-9]{2}:[0-9]{2}:[0-9]{2} \\([0-9]+ s ago")))
      << screen;
  // The moment on screen is marked on the chart (in reverse).
  EXPECT_NE(t.Capture(true).find("\x1b[7m"), std::string::npos);

  // Nothing is acted on in the past: k asks nothing, y ends nothing.
  t.Keys({"k"});
  ASSERT_TRUE(waitFor(t, "not live")) << t.Capture();
  t.Keys({"y"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  screen = t.Capture();
  EXPECT_EQ(screen.find("? y/n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Ended session"), std::string::npos) << screen;
  EXPECT_EQ(dbfixture::SessionCount(srv.dir, r.name()), 10);

  // Escape: live, with ten.
  t.Keys({"Escape"});
  ASSERT_TRUE(waitFor(t, ": 10 of ")) << t.Capture();
  EXPECT_TRUE(isLive(t.Capture())) << t.Capture();

  // Paused, the screen stays on ten while the reads go on: the eight end,
  // and ] steps forward to what came after, then past the newest to live.
  t.Keys({"Space"});
  ASSERT_TRUE(waitFor(t, "paused since ")) << t.Capture();
  eight.reset();
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, r.name(), 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  EXPECT_TRUE(shows(t, ": 10 of ")) << t.Capture();
  ASSERT_TRUE(pressUntil(t, "]", ": 2 of ")) << t.Capture();
  EXPECT_TRUE(shows(t, "history ")) << t.Capture();
  for (int i = 0; i < 10 && !isLive(t.Capture()); ++i) press(t, "]");
  EXPECT_TRUE(isLive(t.Capture())) << t.Capture();
  EXPECT_TRUE(shows(t, ": 2 of ")) << t.Capture();
  endWithCtrlC(t);
}

TEST(History, AServerThatWentAwayIsAGapThatSteppingBackNames) {
  dbfixture::PrivateServer srv;
  harness::TempDir home;
  harness::WriteProfile(home, "private", srv.host(), srv.db(), srv.user(), srv.password());
  harness::Tmux t(VANTREL_BIN " load", harness::InHome(home.path(), 140, 30));
  openMonitor(t, "private");
  t.Keys({"2"});
  ASSERT_TRUE(t.WaitFor("2 Sessions")) << t.Capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));  // reads before

  srv.Stop();
  ASSERT_TRUE(waitFor(t, "error at", 10)) << t.Capture();
  srv.Start();
  ASSERT_TRUE(waitFor(t, "read at ", 20)) << t.Capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));  // reads after

  // Between the blocks of the reads, a blank: not a zero.
  const std::string spark = sessionsSparkline(chartLine(t.Capture()));
  const size_t first = spark.find("\u2581");
  const size_t blank = spark.find(' ', first == std::string::npos ? 0 : first);
  ASSERT_NE(first, std::string::npos) << t.Capture();
  ASSERT_NE(blank, std::string::npos) << t.Capture();
  EXPECT_FALSE(blocks(spark.substr(blank)).empty()) << "reads after the gap: " << t.Capture();

  // Stepping back onto the failed read says what happened then.
  ASSERT_TRUE(pressUntil(t, "[", "error at")) << t.Capture();
  const std::string screen = t.Capture();
  EXPECT_NE(flat(screen).find("history "), std::string::npos) << screen;
  EXPECT_NE(flat(screen).find("refused"), std::string::npos) << screen;
  endWithCtrlC(t);
}

}  // namespace
