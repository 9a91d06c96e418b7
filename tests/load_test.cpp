// The load command's roads end to end on a pseudo-terminal: profiles that
// can't be used, the monitor that can't take over the terminal, the chooser
// ended without a choice; with their output, exit statuses and records.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <regex>

#include <unistd.h>

#include "tests/blackbox.h"
#include "tests/harness/process.h"
#include "tests/harness/pty.h"
#include "tests/harness/tempdir.h"

namespace {

// Drives vantrel load in fresh homes that hold one profile each, so the entry the chooser
// highlights is known beforehand. In most tests chooser() starts the program and waits for that
// entry, the test then types a key or lets time run out, and Wait() gives the exit status. Output
// and log are judged after the child has ended, when it can add nothing more to either. The last
// test starts the program directly, because there the menu can't be relied on to appear.
const std::string kProfile =
    "{\n \"secret\": \"pw\",\n \"hostname\": \"127.0.0.3\",\n \"databaseName\": \"sales\",\n "
    "\"username\": \"ann\"\n}";

std::string logOf(const harness::TempDir& home) { return harness::ReadFileIfExists(home / ".vantrel/logs/log"); }

// A field value as the record form writes it: bare when it is made of
// letters, digits and - . _ / @ ^ +, quoted otherwise (the names here need no
// escapes).
std::string logValue(const std::string& v) {
  // "db-1.example" stays bare, while "a directory" is quoted because of its space. The cast
  // matters for bytes above 0x7f: a negative char passed to isalnum is undefined behaviour.
  for (char c : v) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::string("-._/@^+").find(c) == std::string::npos) {
      return "\"" + v + "\"";
    }
  }
  return v;
}

harness::PtyOptions inHome(const harness::TempDir& home) {
  harness::PtyOptions o;
  o.env["HOME"] = home.path();
  return o;
}

// Runs `vantrel load` until the chooser shows `name` highlighted.
std::unique_ptr<harness::PtyProcess> chooser(const harness::PtyOptions& options, const std::string& name) {
  auto p = std::make_unique<harness::PtyProcess>(std::vector<std::string>{VANTREL_BIN, "load"}, options);
  EXPECT_TRUE(p->WaitFor("[x] " + name)) << p->Output();
  return p;
}

TEST(Load, AProfileThatCannotBeReadOrDecodedIsRefused) {
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> make;
    bool removeBeforeChoice = false;
  };
  // "gone" and "huge" hold valid JSON, so they must be refused for other reasons than decoding.
  // "huge" adds 1 << 20 = 1048576 blanks to the profile, which puts it over 1 MiB by the profile's
  // own length.
  const std::vector<Case> cases = {
      {"broken", [](const std::string& p) { harness::WriteFile(p, "{\"hostname\": ", 0600); }},
      {"empty", [](const std::string& p) { harness::WriteFile(p, "", 0600); }},
      {"array", [](const std::string& p) { harness::WriteFile(p, "[\"127.0.0.3\"]", 0600); }},
      {"a directory", [](const std::string& p) { harness::MakeDirs(p); }},
      {"db-1.example", [](const std::string& p) { harness::WriteFile(p, "null x", 0600); }},
      {"gone", [](const std::string& p) { harness::WriteFile(p, kProfile, 0600); }, true},
      // Read only when it is a regular file of at most 1 MiB: a link to an
      // endless device, or a valid profile made huge, is refused at once.
      {"zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
      {"urandom", [](const std::string& p) { ASSERT_EQ(symlink("/dev/urandom", p.c_str()), 0); }},
      {"huge", [](const std::string& p) { harness::WriteFile(p, kProfile + std::string(1 << 20, ' '), 0600); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir home;
    harness::MakeDirs(home / ".vantrel/hosts");
    const std::string path = home / (".vantrel/hosts/" + c.name);
    // An ASSERT inside make leaves only the lambda; after a failed symlink this loop still goes
    // on.
    c.make(path);
    auto p = chooser(inHome(home), c.name);
    if (c.removeBeforeChoice) {
      // Removed only once the chooser shows the name, so the listing has succeeded and it is the
      // read after the choice that fails.
      ASSERT_EQ(std::remove(path.c_str()), 0);
    }
    p->Write("\r");
    EXPECT_EQ(p->Wait(), 1) << p->Output();
    std::string out = p->Output();
    // Terminal output processing turns a newline into "\r\n", so the line is expected in that
    // form.
    const std::string line = "invalid config file. \r\n";
    // Without this check a shorter output would make the subtraction below wrap round, and substr
    // would throw.
    ASSERT_GE(out.size(), line.size()) << out;
    EXPECT_EQ(out.substr(out.size() - line.size()), line) << out;
    std::string log = logOf(home);
    EXPECT_NE(log.find(" level=error msg=\"config not loaded\" loadFailed=" + logValue(c.name) + "\n"),
              std::string::npos)
        << log;
    // "loaded=" is the field of the success record; the refusal's own "loadFailed=" doesn't
    // contain it, so this can't match the record found above.
    EXPECT_EQ(log.find("loaded="), std::string::npos) << log;
    EXPECT_EQ(log.find("init"), std::string::npos) << log;
  }
}

TEST(Load, MonitorThatCannotTakeOverTheTerminalGivesTheFatalLine) {
  harness::TempDir home;
  harness::MakeDirs(home / ".vantrel/hosts");
  harness::WriteFile(home / ".vantrel/hosts/nowhere", kProfile, 0600);
  auto options = inHome(home);
  options.env["TERM"] = "no-such-terminal-vt";
  options.stderrTty = false;
  options.stderrFile = home / "stderr";
  auto p = chooser(options, "nowhere");
  p->Write("\r");
  EXPECT_EQ(p->Wait(), 1) << p->Output();
  std::string err = harness::ReadFile(home / "stderr");
  EXPECT_TRUE(
      std::regex_match(err, std::regex("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d main: Cannot start tui: no terminal "
                                       "description for TERM \"no-such-terminal-vt\"\n")))
      << err;
  // The screen was never taken over: no alternate screen, no clearing.
  std::string out = p->Output();
  EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos) << out;
  // The read and the two records came first.
  std::string log = logOf(home);
  size_t loaded = log.find("level=info msg=\"config loading to ui\" loaded=nowhere\n");
  size_t panels = log.find("level=info msg=\"got this far\" initPanels=ran\n");
  size_t init = log.find("level=info msg=\"got this far\" init=ran\n");
  ASSERT_NE(loaded, std::string::npos) << log;
  ASSERT_NE(panels, std::string::npos) << log;
  ASSERT_NE(init, std::string::npos) << log;
  EXPECT_LT(loaded, panels);
  EXPECT_LT(panels, init);
}

TEST(Load, EmptyJsonObjectIsAProfileAndReachesTheMonitor) {
  harness::TempDir home;
  harness::MakeDirs(home / ".vantrel/hosts");
  harness::WriteFile(home / ".vantrel/hosts/blank", "{}", 0600);
  auto p = chooser(inHome(home), "blank");
  p->Write("\r");
  ASSERT_TRUE(p->WaitFor("1 ActiveSessions")) << p->Output();
  ASSERT_TRUE(p->WaitFor("error at")) << p->Output();
  p->Write("\x03");
  EXPECT_EQ(p->Wait(), 0) << p->Output();
  std::string log = logOf(home);
  EXPECT_NE(log.find("level=info msg=\"config loading to ui\" loaded=blank\n"), std::string::npos) << log;
  EXPECT_NE(log.find("init=ran\n"), std::string::npos) << log;
}

TEST(Load, QuitKeysEndTheCommandQuietly) {
  for (const std::string key : {"q", "\x1b", "\x03"}) {
    // Escape and ctrl+c are control bytes, so the trace names them in readable form.
    SCOPED_TRACE(key == "\x1b" ? "esc" : key == "\x03" ? "ctrl+c" : key);
    harness::TempDir home;
    harness::MakeDirs(home / ".vantrel/hosts");
    harness::WriteFile(home / ".vantrel/hosts/nowhere", kProfile, 0600);
    auto p = chooser(inHome(home), "nowhere");
    p->Write(key);
    EXPECT_EQ(p->Wait(), 0) << p->Output();
    EXPECT_NE(p->Output().find("leaving program..."), std::string::npos) << p->Output();
    EXPECT_EQ(p->Output().find("invalid config"), std::string::npos);
    EXPECT_EQ(logOf(home), "");
  }
}

TEST(Load, CountdownEndsTheCommandQuietly) {
  harness::TempDir home;
  harness::MakeDirs(home / ".vantrel/hosts");
  harness::WriteFile(home / ".vantrel/hosts/nowhere", kProfile, 0600);
  // Taken before the program starts, so start-up time can only lengthen the measured span and
  // never make the 60 second minimum fail.
  auto start = std::chrono::steady_clock::now();
  auto p = chooser(inHome(home), "nowhere");
  // Output() keeps everything since the start, so the first count is still found if the menu has
  // already moved on.
  EXPECT_NE(p->Output().find("menu exits in 60 seconds"), std::string::npos) << p->Output();
  // The default limit of 10 seconds would give up long before the countdown ends; 75 leaves 15
  // seconds beyond the 60 it needs at least.
  EXPECT_EQ(p->Wait(75), 0) << p->Output();
  // 60 down to 0, then the tick that finds 0.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_NE(p->Output().find("menu exits in 0 seconds"), std::string::npos) << p->Output();
  EXPECT_NE(p->Output().find("leaving program..."), std::string::npos) << p->Output();
  EXPECT_EQ(logOf(home), "");
}

// Without a usable terminal the chooser's loop decides: an error (exit status
// 1) while some stream is a terminal, a report and a quiet end when none is.
// The command itself adds nothing, on screen or in the log.
TEST(Load, ChooserWithoutAUsableTerminal) {
  {
    SCOPED_TRACE("standard input at its end");
    harness::TempDir home;
    harness::MakeDirs(home / ".vantrel/hosts");
    harness::WriteFile(home / ".vantrel/hosts/nowhere", kProfile, 0600);
    auto options = inHome(home);
    // Standard input becomes /dev/null, which is at its end from the first read, while the other
    // two streams stay on the terminal.
    options.stdinTty = false;
    harness::PtyProcess p({VANTREL_BIN, "load"}, options);
    EXPECT_EQ(p.Wait(), 1) << p.Output();
    EXPECT_EQ(p.Output().find("invalid config"), std::string::npos) << p.Output();
    EXPECT_EQ(logOf(home), "");
  }
  {
    SCOPED_TRACE("standard output in a file");
    harness::TempDir home;
    harness::MakeDirs(home / ".vantrel/hosts");
    harness::WriteFile(home / ".vantrel/hosts/nowhere", kProfile, 0600);
    auto options = inHome(home);
    options.stdoutTty = false;
    options.stdoutFile = home / "stdout";
    harness::PtyProcess p({VANTREL_BIN, "load"}, options);
    EXPECT_EQ(p.Wait(), 1) << p.Output();
    // Compared whole, so nothing of the menu may land in the file. The newline is plain here, as
    // no terminal has processed it.
    EXPECT_EQ(harness::ReadFile(home / "stdout"),
              "Using config file: " + home.path() + "/.vantrel/config/config.toml\n");
    EXPECT_EQ(logOf(home), "");
  }
  {
    SCOPED_TRACE("no terminal at all");
    harness::TempDir home;
    harness::MakeDirs(home / ".vantrel/hosts");
    harness::WriteFile(home / ".vantrel/hosts/nowhere", kProfile, 0600);
    harness::RunOptions options;
    options.env["HOME"] = home.path();
    harness::RunResult r = blackbox::RunVantrel({"load"}, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The report goes to standard output after the settings notice, and the exit status is 0,
    // unlike the two cases above.
    EXPECT_EQ(r.out, "Using config file: " + home.path() +
                         "/.vantrel/config/config.toml\n"
                         "cannot start: none of standard input, standard output and standard error is a terminal\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(logOf(home), "");
  }
}

}  // namespace
