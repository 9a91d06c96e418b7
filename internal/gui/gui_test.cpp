// The monitor without a terminal: what Start builds before the terminal is
// taken over, how a read's outcome is shown, and the screen drawn off-line.
#include "internal/gui/gui.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "lib/settings/store.h"
#include "tests/harness/tempdir.h"

namespace gui {
namespace {

// Standard input on /dev/null for the scope, so the toolkit finds no terminal.
class NoTerminal {
 public:
  NoTerminal() : saved_(dup(STDIN_FILENO)) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(null);
  }
  ~NoTerminal() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// The event log in a temporary directory of the test's own.
class LogDir {
 public:
  LogDir() {
    settings::Global().SetDefault("logsDirectory", dir_.path());
    settings::Global().SetDefault("logfile", "log");
  }
  std::string Read() const { return harness::ReadFileIfExists(dir_ / "log"); }

 private:
  harness::TempDir dir_;
};

std::shared_ptr<database::Database> unreachable() {
  return database::Database::New({"pw", "127.0.0.3", "sales", "ann"}).value();
}

model::Sessions summary(std::vector<std::pair<std::string, int64_t>> rows) {
  model::Sessions out;
  for (auto& [name, count] : rows) out.push_back(std::make_shared<model::Session>(model::Session{name, count}));
  return out;
}

activeSessions& sessionsPanel(Gui& g) {
  return dynamic_cast<activeSessions&>(*g.State().panels.panel.at(0));
}

std::vector<std::string> draw(activeSessions& p, int width, int height) {
  p.SetRect({0, 0, width, height});
  tui::MemoryCanvas c(width, height);
  p.Draw(c);
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) rows.push_back(c.Row(y));
  return rows;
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
  ASSERT_EQ(s.panels.panel.size(), 1u);
  EXPECT_EQ(s.panels.panel[0]->name(), "activeSessions");
  EXPECT_EQ(s.panels.currentPanel, 0);
  EXPECT_TRUE(s.resources.ActSess.empty());
  EXPECT_EQ(s.tabBar->Text(), "  [\"0\"]1 ActiveSessions[\"\"] ");
  EXPECT_EQ(s.tabBar->Highlights(), std::vector<std::string>{"0"});

  std::string records = log.Read();
  size_t panels = records.find("msg=\"got this far\" initPanels=ran\n");
  size_t init = records.find("msg=\"got this far\" init=ran\n");
  ASSERT_NE(panels, std::string::npos) << records;
  ASSERT_NE(init, std::string::npos) << records;
  EXPECT_LT(panels, init) << records;

  // The failed first read is on the status line; the table holds only its header.
  auto& p = sessionsPanel(*g);
  EXPECT_NE(p.StatusText().find("host 127.0.0.3  database sales  error at "), std::string::npos)
      << p.StatusText();
  EXPECT_NE(p.StatusText().find("Connection refused"), std::string::npos) << p.StatusText();
  EXPECT_EQ(p.StatusText().find('\n'), std::string::npos);
  EXPECT_EQ(p.RowCount(), 1);
}

TEST(Gui, ReadsAreShownSortedAndAFailedReadKeepsTheRowsBefore) {
  LogDir log;
  NoTerminal none;
  auto g = Gui::New(unreachable());
  g->Start();
  auto& p = sessionsPanel(*g);
  p.Focus();

  p.showRead(*g, Read{summary({{"zed", 2}, {"ann", 5}, {"bob", 2}, {"amy", 1}}), "10:00:02"});
  EXPECT_EQ(g->State().resources.ActSess.size(), 4u);
  EXPECT_EQ(g->State().resources.ActSess[0]->Username, "zed");  // kept in the server's order
  // A status line wider than the terminal wraps at blanks.
  EXPECT_EQ(draw(p, 36, 10), (std::vector<std::string>{
                                 "╔══════════════════════════════════╗",
                                 "║  1 ActiveSessions                ║",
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
  ASSERT_EQ(p.Row(p.Selected())[0].text, "bob");
  p.showRead(*g, Read{summary({{"bob", 9}, {"ann", 5}}), "10:00:04"});
  EXPECT_EQ(p.Row(p.Selected())[0].text, "bob");
  EXPECT_EQ(p.Selected(), 1);

  p.showRead(*g, Read{status::Error::Fail("server closed the connection unexpectedly\n\tThis "
                                          "probably means the server terminated abnormally"),
                      "10:00:06"});
  EXPECT_EQ(g->State().resources.ActSess.size(), 2u);
  EXPECT_EQ(p.RowCount(), 3);
  EXPECT_EQ(p.StatusText(),
            "host 127.0.0.3  database sales  rows of 10:00:04  error at 10:00:06: server closed "
            "the connection unexpectedly This probably means the server terminated abnormally");
  // At most three lines of it, and the table keeps a line.
  auto screen = draw(p, 36, 10);
  EXPECT_EQ(screen[3], "║bob         9                     ║");
  EXPECT_EQ(screen[4], "║ann         5                     ║");
  EXPECT_EQ(screen[6], "║host 127.0.0.3  database sales    ║");
  EXPECT_EQ(screen[7], "║rows of 10:00:04  error at        ║");
  EXPECT_EQ(screen[8], "║10:00:06: server closed the       ║");
  EXPECT_EQ(draw(p, 36, 6), (std::vector<std::string>{
                                "╔══════════════════════════════════╗",
                                "║  1 ActiveSessions                ║",
                                "║USER SESSIONS                     ║",
                                "║bob         9                     ║",
                                "║host 127.0.0.3  database sales    ║",
                                "╚══════════════════════════════════╝",
                            }));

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
  auto& p = sessionsPanel(*g);
  p.showRead(*g, Read{summary({{"ann", 5}}), "10:00:02"});
  p.Focus();
  for (int w = 0; w <= 4; ++w) {
    for (int h = 0; h <= 4; ++h) draw(p, w, h);  // must neither crash nor draw outside
  }
  EXPECT_EQ(draw(p, 6, 3)[1], "║  1 ║");
}

}  // namespace
}  // namespace gui
