// Screens without colour: NO_COLOR (set and not empty) takes every colour off
// the load command's chooser and the add command's form, and whenever the
// form has no colours (NO_COLOR, or a terminal without any) its fields still
// show where to type: underlined, the focused one in reverse video.
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/process.h"
#include "tests/harness/pty.h"
#include "tests/harness/shell_quote.h"
#include "tests/harness/tempdir.h"
#include "tests/harness/tmux.h"

namespace {

using namespace std::chrono_literals;

// The colour parameters of every SGR sequence (ESC [ ... m) in `text`:
// foregrounds 30-38 and 90-97, backgrounds 40-48 and 100-107. The defaults
// (39, 49) and the attributes (bold 1, underline 4, reverse 7...) are not
// colours.
std::vector<std::string> colourParameters(const std::string& text) {
  std::vector<std::string> found;
  for (size_t at = text.find("\x1b["); at != std::string::npos; at = text.find("\x1b[", at + 1)) {
    size_t end = text.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || text[end] != 'm') continue;
    std::istringstream params(text.substr(at + 2, end - at - 2));
    for (std::string p; std::getline(params, p, ';');) {
      if (p.empty()) continue;
      int n = std::stoi(p);
      if ((n >= 30 && n <= 38) || (n >= 40 && n <= 48) || (n >= 90 && n <= 97) || (n >= 100 && n <= 107)) {
        found.push_back(text.substr(at, end - at + 1));
        break;
      }
    }
  }
  return found;
}

std::string shown(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\x1b' ? std::string("ESC") : std::string(1, c);
  return out;
}

struct Environment {
  std::string name;
  std::string formTerm;                // TERM for the form, in tmux
  std::string chooserTerm;             // TERM for the chooser, on a pty
  std::optional<std::string> noColor;  // nullopt: unset
  bool colours;                        // whether the screens are to show colours
};

const std::vector<Environment> kEnvironments = {
    {"NO_COLOR=1", "tmux-256color", "xterm-256color", "1", false},
    {"NO_COLOR=yes with few colours", "screen", "xterm-color", "yes", false},
    {"TERM=vt100", "vt100", "vt100", std::nullopt, false},
    {"NO_COLOR empty", "tmux-256color", "xterm-256color", "", true},
};

// One screen row of a tmux capture with escapes.
std::string row(const std::string& screen, size_t index) {
  std::istringstream lines(screen);
  std::string line;
  for (size_t i = 0; i <= index && std::getline(lines, line); ++i) {
  }
  return line;
}

// Waits until the screen captured with escapes satisfies `ok`.
template <typename Ok>
std::string waitScreen(harness::Tmux& t, Ok ok) {
  std::string screen;
  for (int i = 0; i < 250; ++i, std::this_thread::sleep_for(20ms)) {
    screen = t.Capture(true);
    if (ok(screen)) break;
  }
  return screen;
}

TEST(NoColor, FormFieldsStayVisibleWithoutColours) {
  const std::string underlined = "\x1b[4m";
  const std::string reversed = "\x1b[7m";
  for (const Environment& e : kEnvironments) {
    SCOPED_TRACE(e.name);
    harness::TempDir home;
    harness::TmuxOptions options;
    options.term = e.formTerm;
    options.env["HOME"] = home.path();
    options.env["NO_COLOR"] = e.noColor;
    harness::Tmux t("exec " + harness::ShellQuote(VANTREL_BIN) + " add 2>" + harness::ShellQuote(home / "err"),
                    options);
    ASSERT_TRUE(t.WaitFor("define database")) << harness::ReadFileIfExists(home / "err");
    t.Type("db1");
    // Rows: 2 hostname, 4 databaseName, 6 username, 8 password, 10 the buttons.
    std::string screen = waitScreen(t, [](const std::string& s) { return s.find("db1") != std::string::npos; });
    if (e.colours) {
      EXPECT_NE(screen.find("\x1b[97m\x1b[104mdb1"), std::string::npos) << shown(screen);
    } else {
      EXPECT_EQ(colourParameters(screen), std::vector<std::string>{}) << shown(screen);
      EXPECT_NE(row(screen, 2).find("hostname     " + reversed + "db1"), std::string::npos) << shown(screen);
      for (size_t r : {4u, 6u, 8u}) {
        EXPECT_NE(row(screen, r).find(underlined + "   "), std::string::npos) << r << ": " << shown(screen);
      }
      // The focus moves on: the host name is underlined now, the database
      // name reversed; then on the Save button, which shows reversed too.
      t.Keys({"Tab"});
      screen = waitScreen(t, [&](const std::string& s) { return row(s, 4).find(reversed) != std::string::npos; });
      EXPECT_NE(row(screen, 2).find("hostname     " + underlined + "db1"), std::string::npos) << shown(screen);
      EXPECT_NE(row(screen, 4).find("databaseName " + reversed + "   "), std::string::npos) << shown(screen);
      t.Keys({"Tab", "Tab", "Tab"});
      screen = waitScreen(t, [&](const std::string& s) { return s.find(reversed + "  Save  ") != std::string::npos; });
      EXPECT_NE(screen.find(reversed + "  Save  "), std::string::npos) << shown(screen);
      for (size_t r : {2u, 4u, 6u, 8u}) EXPECT_EQ(row(screen, r).find(reversed), std::string::npos) << r;
      EXPECT_EQ(colourParameters(screen), std::vector<std::string>{}) << shown(screen);
    }
    t.Keys({"C-c"});
    EXPECT_EQ(t.WaitExit(), std::optional<int>(0));
    EXPECT_EQ(t.SttyAfter(), t.SttyBefore());
  }
}

TEST(NoColor, ChooserDrawsWithoutColour) {
  const std::string help = "j/k, up/down: select \xe2\x80\xa2 enter: choose \xe2\x80\xa2 q, esc: quit";
  for (const Environment& e : kEnvironments) {
    SCOPED_TRACE(e.name);
    harness::TempDir home;
    harness::MakeDirs(home / ".vantrel/hosts");
    harness::WriteFile(home / ".vantrel/hosts/alpha", "{}", 0600);
    harness::PtyOptions options;
    options.env["HOME"] = home.path();
    options.env["TERM"] = e.chooserTerm;
    options.env["NO_COLOR"] = e.noColor;
    harness::PtyProcess p({VANTREL_BIN, "load"}, options);
    ASSERT_TRUE(p.WaitFor("quit")) << shown(p.Output());
    std::this_thread::sleep_for(50ms);
    p.Write("q");
    EXPECT_EQ(p.Wait(), 0);
    std::string out = p.Output();
    if (e.colours) {
      EXPECT_NE(out.find("\x1b[38;5;212m[x] alpha\x1b[0m"), std::string::npos) << shown(out);
    } else {
      // Only the cursor and line sequences of the in-place drawing remain.
      EXPECT_EQ(colourParameters(out), std::vector<std::string>{}) << shown(out);
      EXPECT_EQ(out.find("\x1b[0m"), std::string::npos) << shown(out);
      EXPECT_NE(out.find("[x] alpha\x1b[K"), std::string::npos) << shown(out);
      EXPECT_NE(out.find(help), std::string::npos) << shown(out);
    }
  }
}

}  // namespace
