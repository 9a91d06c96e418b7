// Keys typed ahead: after the key that ends a screen, keys in the same burst
// change nothing (a quit stays a quit) and don't reach the shell.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <climits>

#include <gtest/gtest.h>

#include "tests/harness/process.h"
#include "tests/harness/pty.h"
#include "tests/harness/shell_quote.h"
#include "tests/harness/tempdir.h"
#include "tests/harness/tmux.h"
#include "tests/tools/db_fixture.h"

namespace {

using namespace std::chrono_literals;

const std::string kTool = std::string(VANTREL_TOOLS_DIR) + "/chooser";

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void writeProfile(const harness::TempDir& home, const std::string& name, const std::string& host,
                  const std::string& db, const std::string& user, const std::string& password) {
  harness::MakeDirs(home / ".vantrel/hosts");
  harness::WriteFile(home / (".vantrel/hosts/" + name),
                     "{\n \"secret\": " + jsonString(password) + ",\n \"hostname\": " + jsonString(host) +
                         ",\n \"databaseName\": " + jsonString(db) + ",\n \"username\": " + jsonString(user) +
                         "\n}",
                     0600);
}

std::string shown(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == 0x1b) {
      out += "ESC";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n\n";
    } else if (c < 0x20) {
      out += '^';
      out += static_cast<char>(c + 64);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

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
    SCOPED_TRACE(shown(c.burst));
    harness::PtyProcess p({kTool, "--frozen", "alpha", "beta"});
    ASSERT_TRUE(p.WaitFor("q, esc: quit"));
    size_t mark = p.Output().size();
    p.Write(c.burst);  // one write: one read for the chooser
    EXPECT_EQ(p.Wait(), 0);
    std::string out = p.Output();
    EXPECT_NE(out.find(c.delivered + "\r\nended: ok"), std::string::npos) << shown(out);
    std::string after = out.substr(mark);
    EXPECT_NE(after.find(c.shows), std::string::npos) << shown(after);
    EXPECT_EQ(after.find(c.notShown), std::string::npos) << shown(after);
  }
}

TEST(TypedAhead, QuitThenChooseInOneBurstOpensNoMonitor) {
  harness::TempDir home;
  writeProfile(home, "alpha", "alpha.invalid", "sales", "ann", "pw");
  harness::PtyOptions options;
  options.env["HOME"] = home.path();
  harness::PtyProcess p({VANTREL_BIN, "load"}, options);
  ASSERT_TRUE(p.WaitFor("[x] alpha"));
  p.Write("ql");
  EXPECT_EQ(p.Wait(10), 0) << shown(p.Output());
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
    std::string ready;  // shown when the last burst can go
    std::vector<std::pair<std::string, std::string>> steps;  // write, then wait for
    std::string burst;  // the last key, then what is typed ahead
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
      writeProfile(home, "shared", srv.host, srv.db, srv.user, srv.password);
    } else if (c.name.find("can't be read") != std::string::npos) {
      harness::MakeDirs(home / ".vantrel/hosts");
      harness::WriteFile(home / ".vantrel/hosts/broken", "{", 0600);
    } else {
      writeProfile(home, "alpha", "alpha.invalid", "sales", "ann", "pw");
    }
    harness::PtyOptions options;
    options.env["HOME"] = home.path();
    std::string script =
        "\"$0\" \"$@\"; st=$?; stty -icanon min 0 time 5; printf 'left:['; cat; printf ']\\n'; exit $st";
    std::vector<std::string> argv = {"sh", "-c", script, VANTREL_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    harness::PtyProcess p(argv, options);
    ASSERT_TRUE(p.WaitFor(c.ready, 10)) << shown(p.Output());
    for (const auto& [keys, wait] : c.steps) {
      p.Write(keys);
      ASSERT_TRUE(p.WaitFor(wait, 10)) << shown(p.Output());
    }
    p.Write(c.burst);
    EXPECT_EQ(p.Wait(15), c.status) << shown(p.Output());
    std::string out = p.Output();
    size_t left = out.find("left:[");
    ASSERT_NE(left, std::string::npos) << shown(out);
    EXPECT_EQ(out.substr(left, 8), "left:[]\r") << shown(out.substr(left));
    if (c.name == "form, Save") {
      EXPECT_TRUE(harness::Exists(home / ".vantrel/hosts/db1"));
    }
  }
}

}  // namespace
