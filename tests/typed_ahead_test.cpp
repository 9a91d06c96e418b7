// Keys typed ahead: after the key that ends the chooser, keys in the same
// burst change nothing (a quit stays a quit).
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

}  // namespace
