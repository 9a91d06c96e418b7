// Signals from outside on each of the three screens (the chooser, the add
// form, the monitor): the ones that end the process give the terminal back
// first, and a stop (from outside, or Ctrl+Z) followed by `fg` in a
// job-control shell gives the terminal back while stopped and takes it
// again, working, on the way back.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/db_fixture.h"
#include "tests/harness/process.h"
#include "tests/harness/profile.h"
#include "tests/harness/pty.h"
#include "tests/harness/shell_quote.h"
#include "tests/harness/tempdir.h"
#include "tests/harness/tmux.h"

namespace {

using namespace std::chrono_literals;

const std::string kTool = std::string(VANTREL_TOOLS_DIR) + "/chooser";
const std::string kHide = "\x1b[?25l";
const std::string kShow = "\x1b[?25h";
// xterm's alternate screen, which the full-screen screens use.
const std::string kAltOn = "\x1b[?1049h";
const std::string kAltOff = "\x1b[?1049l";

// SIGQUIT dumps core by default; no test leaves a core file behind.
void noCoreFiles() {
  struct rlimit none {};
  setrlimit(RLIMIT_CORE, &none);
}

termios baseline() {
  harness::PtyProcess p({"/bin/true"});
  p.Wait();
  return p.Attributes();
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// One of the three screens, started on a terminal in a fresh home.
struct Screen {
  std::string name;
  std::vector<std::string> args;  // vantrel's arguments
  std::string keys;               // typed once the chooser is up, to reach the screen
  std::string shows;              // what the screen shows once it is up
  bool fullScreen;
};

// The monitor needs a server: the shared test server.
void prepareHome(const harness::TempDir& home, const Screen& screen) {
  if (screen.name == "monitor") {
    auto srv = dbfixture::SharedServer();
    harness::WriteProfile(home, "shared", srv.host, srv.db, srv.user, srv.password);
  } else if (screen.name == "chooser") {
    harness::WriteProfile(home, "alpha", "alpha.invalid", "sales", "ann", "pw");
  }
}

const std::vector<Screen> kScreens = {
    {"chooser", {"load"}, "", "q, esc: quit", false},
    {"form", {"add"}, "", "define database", true},
    {"monitor", {"load"}, "\r", "ActiveSessions", true},
};

// Starts `screen`, sends `signo` and checks the terminal given back.
void endBySignal(const Screen& screen, int signo, const termios& before) {
  harness::TempDir home;
  prepareHome(home, screen);
  harness::PtyOptions options;
  options.env["HOME"] = home.path();
  std::vector<std::string> argv = {VANTREL_BIN};
  argv.insert(argv.end(), screen.args.begin(), screen.args.end());
  harness::PtyProcess p(argv, options);
  if (!screen.keys.empty()) {
    ASSERT_TRUE(p.WaitFor("q, esc: quit", 10)) << harness::Visible(p.Output());
    p.Write(screen.keys);
  }
  ASSERT_TRUE(p.WaitFor(screen.shows, 10)) << harness::Visible(p.Output());
  p.Signal(signo);
  EXPECT_EQ(p.Wait(), 128 + signo);
  std::string out = p.Output();
  EXPECT_TRUE(sameModes(p.Attributes(), before)) << "terminal modes not restored";
  size_t hidden = out.rfind(kHide);
  ASSERT_NE(hidden, std::string::npos) << harness::Visible(out);
  size_t visible = out.rfind(kShow);
  EXPECT_TRUE(visible != std::string::npos && visible > hidden) << "cursor left hidden: " << harness::Visible(out);
  if (screen.fullScreen) {
    size_t off = out.rfind(kAltOff);
    EXPECT_TRUE(off != std::string::npos && off > out.rfind(kAltOn)) << "still on the alternate screen";
  }
}

TEST(EndingSignals, EachRestoresTheTerminalOnEveryScreen) {
  noCoreFiles();
  const termios before = baseline();
  for (const Screen& screen : kScreens) {
    for (int signo : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
      SCOPED_TRACE(screen.name + ", " + strsignal(signo));
      endBySignal(screen, signo, before);
    }
  }
}

// ---------------------------------------------------------------------------
// Stopping and continuing under a job-control shell.

bool raw(const termios& t) { return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0; }

// Waits until the terminal of `pid` is in raw mode.
bool waitRaw(int pid, std::chrono::milliseconds timeout = 5000ms) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto t = harness::TerminalModesOf(pid); t && raw(*t)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

size_t occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

bool waitGone(harness::Tmux& t, const std::string& text, double seconds = 5) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (std::chrono::steady_clock::now() < deadline) {
    if (t.Capture().find(text) == std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// An interactive bash with job control (and without line editing, so that
// its prompt reads lines as the terminal's own cooked mode does).
std::unique_ptr<harness::Tmux> jobShell(const harness::TempDir& home) {
  harness::TmuxOptions o;
  o.cols = 100;
  o.rows = 30;
  o.env["HOME"] = home.path();
  o.env["PS1"] = "sh> ";
  o.env["HISTFILE"] = home / "history";
  auto t = std::make_unique<harness::Tmux>("exec bash --norc --noprofile --noediting -i", o);
  EXPECT_TRUE(t->WaitFor("sh>")) << t->Capture();
  return t;
}

struct StopCase {
  Screen screen;
  std::string key;  // typed after fg; empty: none
  // What the key shows, given the screen before it.
  std::function<std::string(const std::string&)> after;
  std::string end;  // tmux key that ends the program
};

// How a stop comes: a signal from outside, or Ctrl+Z typed on the screen
// (raw mode makes it a key, which the program turns into SIGTSTP).
struct StopBy {
  std::string name;
  int signo;  // 0: Ctrl+Z
};

const std::vector<StopBy> kStops = {{"SIGTSTP", SIGTSTP}, {"SIGSTOP", SIGSTOP}, {"Ctrl+Z", 0}};

// Starts the case's screen under the shell, stops it as `stop` says, brings
// it back with fg, uses it and ends it.
void stopAndContinue(const StopCase& c, const StopBy& stop) {
  harness::TempDir home;
  prepareHome(home, c.screen);
  if (c.screen.name == "chooser") harness::WriteProfile(home, "beta", "beta.invalid", "sales", "ann", "pw");
  auto t = jobShell(home);
  std::string command = harness::ShellQuote(VANTREL_BIN);
  for (const auto& a : c.screen.args) command += " " + a;
  t->Type(command);
  t->Keys({"Enter"});
  if (c.screen.name == "monitor") {
    ASSERT_TRUE(t->WaitFor("q, esc: quit")) << t->Capture();
    t->Keys({"Enter"});
  }
  ASSERT_TRUE(t->WaitFor(c.screen.shows, 10)) << t->Capture();
  if (c.screen.name == "form") {
    t->Type("abc");
    ASSERT_TRUE(t->WaitFor("hostname     abc")) << t->Capture();
  }
  std::optional<int> pid = t->ProgramPid();
  ASSERT_TRUE(pid.has_value());
  ASSERT_TRUE(waitRaw(*pid));

  if (stop.signo == 0) {
    t->Keys({"C-z"});
  } else {
    ASSERT_EQ(kill(*pid, stop.signo), 0);
  }
  ASSERT_TRUE(t->WaitFor("Stopped")) << t->Capture();
  // Only SIGSTOP is a stop the program can't see and prepare for.
  const bool seen = stop.signo != SIGSTOP;
  if (seen) {
    EXPECT_TRUE(waitGone(*t, c.screen.shows)) << "the screen stays while stopped:\n" << t->Capture();
    // The shell reads its lines with the terminal's own line editing.
    std::optional<termios> modes = harness::TerminalModesOf(*pid);
    ASSERT_TRUE(modes.has_value());
    EXPECT_EQ(modes->c_lflag & (ICANON | ECHO | ISIG), tcflag_t(ICANON | ECHO | ISIG)) << "left in raw mode";
  }

  t->Type("fg");
  t->Keys({"Enter"});
  EXPECT_TRUE(waitRaw(*pid)) << "not in raw mode after fg";
  ASSERT_TRUE(t->WaitFor(c.screen.shows)) << t->Capture();
  if (c.screen.fullScreen) {
    EXPECT_TRUE(waitGone(*t, "Stopped")) << "the screen is not drawn whole again:\n" << t->Capture();
  } else if (seen) {
    std::this_thread::sleep_for(200ms);  // a second frame would be drawn by now
    EXPECT_EQ(occurrences(t->Capture(), "menu exits in"), 1u) << t->Capture();
  }
  if (!c.key.empty()) {
    std::string want = c.after(t->Capture());
    t->Type(c.key);  // no Enter: raw mode takes it at once
    EXPECT_TRUE(t->WaitFor(want)) << t->Capture();
  }
  t->Keys({c.end});
  ASSERT_TRUE(harness::WaitGone(*pid)) << t->Capture();
  t->Type("exit");
  t->Keys({"Enter"});
  EXPECT_TRUE(t->WaitExit(5).has_value()) << t->Capture();
}

// After a stop (SIGTSTP or Ctrl+Z, which the program sees, or SIGSTOP,
// which it can't) and `fg`, every screen is back, whole, in raw mode, taking
// keys as they are typed. A stop the program sees also gives the terminal
// back while stopped: the shell's screen, without the program's, and the
// terminal's own modes.
TEST(StopAndContinue, EveryScreenIsGivenBackAndTakenAgain) {
  const std::vector<StopCase> cases = {
      // The names come in the directory's order: j highlights the other one.
      {kScreens[0], "j",
       [](const std::string& s) { return s.find("[x] alpha") != std::string::npos ? "[x] beta" : "[x] alpha"; }, "q"},
      {kScreens[1], "x", [](const std::string&) { return "hostname     abcx"; }, "C-c"},
      {kScreens[2], "", nullptr, "C-c"},
  };
  for (const StopCase& c : cases) {
    for (const StopBy& stop : kStops) {
      SCOPED_TRACE(c.screen.name + ", " + stop.name);
      stopAndContinue(c, stop);
    }
  }
}

// The chooser's exact bytes across a stop and `fg` under a shell that leaves
// the terminal's modes as the stopped program left them (dash): the frame is
// erased, the cursor shown and the modes put back before the stop; after it
// the modes are raw again, the cursor hidden and the frame drawn anew where
// the cursor stands.
TEST(StopAndContinue, ChooserGivesTheTerminalBackAndDrawsAFreshFrame) {
  const termios before = baseline();
  harness::PtyOptions options;
  options.env["PS1"] = "sh> ";
  harness::PtyProcess shell({"dash", "-i"}, options);
  ASSERT_TRUE(shell.WaitFor("sh>"));
  shell.Write(harness::ShellQuote(kTool) + " --frozen alpha beta\r");
  const std::string help = "q, esc: quit";
  ASSERT_TRUE(shell.WaitFor(help)) << harness::Visible(shell.Output());
  harness::RunResult child = harness::Run({"pgrep", "-P", std::to_string(shell.pid())});
  int pid = std::atoi(child.out.c_str());
  ASSERT_GT(pid, 0) << child.out;
  ASSERT_TRUE(waitRaw(pid));

  size_t mark = shell.Output().size();
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(shell.WaitFor("Stopped", 5, mark)) << harness::Visible(shell.Output().substr(mark));
  std::string stopping = shell.Output().substr(mark);
  // Back to the frame's first line, everything below erased, the cursor shown.
  EXPECT_EQ(stopping.rfind("\r\x1b[8A\x1b[J" + kShow, 0), 0u) << harness::Visible(stopping);
  EXPECT_TRUE(sameModes(shell.Attributes(), before)) << "the stopped chooser left its modes";

  mark = shell.Output().size();
  shell.Write("fg\r");
  ASSERT_TRUE(shell.WaitFor(help, 5, mark)) << harness::Visible(shell.Output().substr(mark));
  EXPECT_TRUE(raw(shell.Attributes()));
  std::string resumed = shell.Output().substr(mark);
  // The frame starts afresh: no going up over lines the shell wrote.
  size_t hide = resumed.find(kHide);
  ASSERT_NE(hide, std::string::npos) << harness::Visible(resumed);
  EXPECT_EQ(resumed.find("\x1b[8A", hide), std::string::npos) << harness::Visible(resumed);
  EXPECT_NE(resumed.find(kHide + "\rchoose db to load", hide), std::string::npos) << harness::Visible(resumed);

  mark = shell.Output().size();
  shell.Write("j");
  EXPECT_TRUE(shell.WaitFor("[x] beta", 5, mark)) << harness::Visible(shell.Output().substr(mark));
  shell.Write("q");
  EXPECT_TRUE(shell.WaitFor("ended: ok", 5, mark)) << harness::Visible(shell.Output().substr(mark));
  EXPECT_TRUE(sameModes(shell.Attributes(), before));
  shell.Write("exit\r");
  EXPECT_EQ(shell.Wait(), 0);
}

}  // namespace
