// Keys typed ahead: after the key that ends a screen, keys in the same burst
// change nothing (a quit stays a quit) and don't reach the shell; while the
// monitor's first connection is made, typed keys don't show and are dropped.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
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

std::string logOf(const harness::TempDir& home) { return harness::ReadFileIfExists(home / ".vantrel/logs/log"); }

// ---------------------------------------------------------------------------
// A quit, then more keys in the same read.

TEST(TypedAhead, KeysAfterAQuitOrAChoiceChangeNothing) {
  struct Case {
    std::string burst;
    std::string delivered;
    std::string shows;     // drawn after the burst; empty: nothing needed
    std::string notShown;  // never drawn after the burst
  } cases[] = {
      {"ql", "delivered: none", "leaving program...", "[x] beta"},
      {"q\r", "delivered: none", "leaving program...", "[x] beta"},
      {"\x03l", "delivered: none", "leaving program...", "[x] beta"},
      // After a choice the last frame is the list with the chosen name.
      {"\rj", "delivered: [alpha]", "", "[x] beta"},
      {"\rq", "delivered: [alpha]", "", "leaving program..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(harness::Visible(c.burst));
    harness::PtyProcess p({kTool, "--frozen", "alpha", "beta"});
    ASSERT_TRUE(p.WaitFor("q, esc: quit"));
    size_t mark = p.Output().size();
    p.Write(c.burst);  // one write: one read for the chooser
    EXPECT_EQ(p.Wait(), 0);
    std::string out = p.Output();
    EXPECT_NE(out.find(c.delivered + "\r\nended: ok"), std::string::npos) << harness::Visible(out);
    std::string after = out.substr(mark);
    EXPECT_NE(after.find(c.shows), std::string::npos) << harness::Visible(after);
    EXPECT_EQ(after.find(c.notShown), std::string::npos) << harness::Visible(after);
  }
}

TEST(TypedAhead, QuitThenChooseInOneBurstOpensNoMonitor) {
  harness::TempDir home;
  harness::WriteProfile(home, "alpha", "alpha.invalid", "sales", "ann", "pw");
  harness::PtyOptions options;
  options.env["HOME"] = home.path();
  harness::PtyProcess p({VANTREL_BIN, "load"}, options);
  ASSERT_TRUE(p.WaitFor("[x] alpha"));
  p.Write("ql");
  EXPECT_EQ(p.Wait(10), 0) << harness::Visible(p.Output());
  EXPECT_EQ(p.Output().find("\x1b[?1049h"), std::string::npos) << "the monitor opened";
  EXPECT_EQ(logOf(home).find("loaded="), std::string::npos) << logOf(home);
}

// ---------------------------------------------------------------------------
// Keys typed in the same burst as the key that ends a screen: whatever reads
// the terminal next (here a cat with a short timeout) gets none of them.

TEST(TypedAhead, KeysTypedWithTheLastKeyDoNotReachTheShell) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string ready;                                       // shown when the last burst can go
    std::vector<std::pair<std::string, std::string>> steps;  // write, then wait for
    std::string burst;                                       // the last key, then what is typed ahead
    int status;
  };
  const std::string ahead = "echo TYPED\r";
  const std::vector<Case> cases = {
      {"form, Save", {"add"}, "define database", {{"db1\tsales\tana\tpw\t", "**"}}, "\r" + ahead, 0},
      {"form, Ctrl+C", {"add"}, "define database", {{"db1\tsales\tana\tpw", "**"}}, "\x03" + ahead, 0},
      {"monitor, Ctrl+C", {"load"}, "q, esc: quit", {{"\r", "ActiveSessions"}}, "\x03" + ahead, 0},
      {"chooser, q", {"load"}, "q, esc: quit", {}, "q" + ahead, 0},
      {"chooser, a profile that can't be read", {"load"}, "[x] broken", {}, "\r" + ahead, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir home;
    if (c.name.rfind("monitor", 0) == 0) {
      auto srv = dbfixture::SharedServer();
      harness::WriteProfile(home, "shared", srv.host, srv.db, srv.user, srv.password);
    } else if (c.name.find("can't be read") != std::string::npos) {
      harness::MakeDirs(home / ".vantrel/hosts");
      harness::WriteFile(home / ".vantrel/hosts/broken", "{", 0600);
    } else {
      harness::WriteProfile(home, "alpha", "alpha.invalid", "sales", "ann", "pw");
    }
    harness::PtyOptions options;
    options.env["HOME"] = home.path();
    std::string script =
        "\"$0\" \"$@\"; st=$?; stty -icanon min 0 time 5; printf 'left:['; cat; printf ']\\n'; exit $st";
    std::vector<std::string> argv = {"sh", "-c", script, VANTREL_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    harness::PtyProcess p(argv, options);
    ASSERT_TRUE(p.WaitFor(c.ready, 10)) << harness::Visible(p.Output());
    for (const auto& [keys, wait] : c.steps) {
      p.Write(keys);
      ASSERT_TRUE(p.WaitFor(wait, 10)) << harness::Visible(p.Output());
    }
    p.Write(c.burst);
    EXPECT_EQ(p.Wait(15), c.status) << harness::Visible(p.Output());
    std::string out = p.Output();
    size_t left = out.find("left:[");
    ASSERT_NE(left, std::string::npos) << harness::Visible(out);
    EXPECT_EQ(out.substr(left, 8), "left:[]\r") << harness::Visible(out.substr(left));
    if (c.name == "form, Save") {
      EXPECT_TRUE(harness::Exists(home / ".vantrel/hosts/db1"));
    }
  }
}

// ---------------------------------------------------------------------------
// The monitor's first connection to a server whose postmaster is stopped:
// the TCP handshake completes in the kernel, the login waits.

int postmasterPid(const dbfixture::PrivateServer& srv) {
  return std::atoi(harness::ReadFile(srv.dir() + "/data/postmaster.pid").c_str());
}

// Waits until the terminal of `pid` has the local modes `mask` set as in
// `want`.
bool waitModes(int pid, tcflag_t mask, tcflag_t want, std::chrono::milliseconds timeout = 5000ms) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto t = harness::TerminalModesOf(pid); t && (t->c_lflag & mask) == want) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Lines read without echo, as between the chooser and the monitor.
bool waitQuiet(int pid) { return waitModes(pid, ICANON | ECHO, ICANON); }

// An interactive shell with job control in tmux, in `home`: dash by
// default, which leaves the terminal's modes as the programs it runs leave
// them.
std::unique_ptr<harness::Tmux> shellIn(const harness::TempDir& home, const std::string& shell = "dash -i") {
  harness::TmuxOptions o;
  o.env["HOME"] = home.path();
  o.env["PS1"] = "sh> ";
  o.env["HISTFILE"] = home / "history";
  auto t = std::make_unique<harness::Tmux>("exec " + shell, o);
  EXPECT_TRUE(t->WaitFor("sh>")) << t->Capture();
  return t;
}

// Starts `vantrel load` in the shell, chooses the only profile, and waits
// until the first connection is under way; gives vantrel's pid.
std::optional<int> chooseAndConnect(harness::Tmux& t, int postmaster) {
  t.Type(harness::ShellQuote(VANTREL_BIN) + " load");
  t.Keys({"Enter"});
  EXPECT_TRUE(t.WaitFor("q, esc: quit", 10)) << t.Capture();
  std::optional<int> pid = t.ProgramPid();
  EXPECT_TRUE(pid.has_value());
  if (!pid) return pid;
  EXPECT_EQ(kill(postmaster, SIGSTOP), 0);
  t.Keys({"Enter"});
  // Echo goes off for the connection; the screen stays the chooser's.
  EXPECT_TRUE(waitQuiet(*pid)) << t.Capture();
  return pid;
}

// A private server with one profile, "private", and `shell` in tmux with
// that profile's home.
struct PrivateShell {
  explicit PrivateShell(const std::string& shell) {
    harness::WriteProfile(home, "private", srv.host(), srv.db(), srv.user(), srv.password());
    t = shellIn(home, shell);
    postmaster = postmasterPid(srv);
  }

  dbfixture::PrivateServer srv;
  harness::TempDir home;
  std::unique_ptr<harness::Tmux> t;
  int postmaster = 0;
};

TEST(FirstConnection, TypedKeysDoNotShowAndNeverReachTheShell) {
  PrivateShell s{"dash -i"};
  auto& t = s.t;
  const int postmaster = s.postmaster;
  ASSERT_GT(postmaster, 0);
  std::optional<int> pid = chooseAndConnect(*t, postmaster);
  ASSERT_TRUE(pid.has_value());

  t->Type("echo TYPED");
  t->Keys({"Enter"});
  t->Type("more words");
  std::this_thread::sleep_for(500ms);  // echo would show by now
  std::string screen = t->Capture();
  EXPECT_EQ(screen.find("TYPED"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("more words"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("ActiveSessions"), std::string::npos) << "the login was not held: " << screen;

  ASSERT_EQ(kill(postmaster, SIGCONT), 0);
  ASSERT_TRUE(t->WaitFor("ActiveSessions", 10)) << t->Capture();
  EXPECT_TRUE(t->WaitFor("read at", 5)) << t->Capture();
  t->Keys({"C-c"});
  ASSERT_TRUE(harness::WaitGone(*pid)) << t->Capture();
  // The shell got none of it: a line that ran the echo would print TYPED.
  t->Type("echo done");
  t->Keys({"Enter"});
  ASSERT_TRUE(t->WaitFor("\ndone", 5)) << t->Capture();
  screen = t->Capture();
  EXPECT_EQ(screen.find("TYPED"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("more words"), std::string::npos) << screen;
}

TEST(FirstConnection, CtrlCEndsItWithEchoBack) {
  PrivateShell s{"dash -i"};
  auto& t = s.t;
  const int postmaster = s.postmaster;
  ASSERT_GT(postmaster, 0);
  std::optional<int> shell = t->ProgramPid();
  ASSERT_TRUE(shell.has_value());
  std::optional<termios> before = harness::TerminalModesOf(*shell);
  ASSERT_TRUE(before.has_value());
  std::optional<int> pid = chooseAndConnect(*t, postmaster);
  ASSERT_TRUE(pid.has_value());

  t->Keys({"C-c"});
  ASSERT_TRUE(harness::WaitGone(*pid)) << t->Capture();
  kill(postmaster, SIGCONT);
  std::optional<termios> after = harness::TerminalModesOf(*shell);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->c_lflag, before->c_lflag);
  // What is typed shows again.
  t->Type("echo visible");
  EXPECT_TRUE(t->WaitFor("sh> echo visible", 5)) << t->Capture();
  t->Keys({"Enter"});
  t->Type("exit");
  t->Keys({"Enter"});
  EXPECT_TRUE(t->WaitExit(5).has_value()) << t->Capture();
}

// An ending signal from outside while the connection is made: what was typed
// meanwhile, a whole line, is dropped with the process, not run by the shell.
TEST(FirstConnection, ASignalFromOutsideEndsItAndTheShellGetsNoneOfTheKeys) {
  PrivateShell s{"dash -i"};
  auto& t = s.t;
  const int postmaster = s.postmaster;
  ASSERT_GT(postmaster, 0);
  std::optional<int> pid = chooseAndConnect(*t, postmaster);
  ASSERT_TRUE(pid.has_value());

  t->Type("echo TYPED");
  t->Keys({"Enter"});
  std::this_thread::sleep_for(300ms);  // the line is in the terminal's queue
  ASSERT_EQ(kill(*pid, SIGTERM), 0);
  ASSERT_TRUE(harness::WaitGone(*pid)) << t->Capture();
  kill(postmaster, SIGCONT);
  t->Type("echo done");
  t->Keys({"Enter"});
  ASSERT_TRUE(t->WaitFor("\ndone", 5)) << t->Capture();
  EXPECT_EQ(t->Capture().find("TYPED"), std::string::npos) << t->Capture();
  t->Type("exit");
  t->Keys({"Enter"});
  EXPECT_TRUE(t->WaitExit(5).has_value()) << t->Capture();
}

// Ctrl+Z during the first connection, under `shell`, then fg.
void stopDuringTheConnection(const std::string& shell) {
  PrivateShell s{shell};
  auto& t = s.t;
  const int postmaster = s.postmaster;
  ASSERT_GT(postmaster, 0);
  std::optional<int> sh = t->ProgramPid();
  ASSERT_TRUE(sh.has_value());
  std::optional<int> pid = chooseAndConnect(*t, postmaster);
  ASSERT_TRUE(pid.has_value());

  t->Keys({"C-z"});
  EXPECT_TRUE(t->WaitFor("Stopped")) << t->Capture();
  // While it is stopped, the shell's typing shows.
  EXPECT_TRUE(waitModes(*sh, ECHO, ECHO)) << t->Capture();
  t->Type("fg");
  EXPECT_TRUE(t->WaitFor("sh> fg")) << t->Capture();
  t->Keys({"Enter"});
  // Back to the connection: quiet again, whatever modes the shell set.
  EXPECT_TRUE(waitQuiet(*pid)) << t->Capture();
  t->Type("after words");
  std::this_thread::sleep_for(500ms);  // echo would show by now
  EXPECT_EQ(t->Capture().find("after words"), std::string::npos) << t->Capture();

  ASSERT_EQ(kill(postmaster, SIGCONT), 0);
  EXPECT_TRUE(t->WaitFor("ActiveSessions", 10)) << t->Capture();
  t->Keys({"C-c"});
  ASSERT_TRUE(harness::WaitGone(*pid)) << t->Capture();
  t->Type("exit");
  t->Keys({"Enter"});
  EXPECT_TRUE(t->WaitExit(5).has_value()) << t->Capture();
}

// dash leaves the modes as the stopped program left them, bash sets its own
// and leaves them so after fg: each shows one half.
TEST(FirstConnection, AStopGivesTheShellItsEchoAndFgTakesItAgain) {
  for (const char* shell : {"dash -i", "bash --norc --noprofile --noediting -i"}) {
    SCOPED_TRACE(shell);
    stopDuringTheConnection(shell);
  }
}

}  // namespace
