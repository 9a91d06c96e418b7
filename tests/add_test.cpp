// The add command end to end: the form in a real terminal (tmux), the saved
// profile file, the refusals with their messages, exit statuses and log
// records, and the terminal given back as it was.
#include <signal.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/blackbox.h"
#include "tests/harness/process.h"
#include "tests/harness/profile.h"
#include "tests/harness/pty.h"
#include "tests/harness/shell_quote.h"
#include "tests/harness/tempdir.h"
#include "tests/harness/tmux.h"

namespace {

using harness::Exists;
using harness::ReadFile;
using harness::ReadFileIfExists;
using harness::ShellQuote;

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits until the screen with its colour sequences satisfies `ok`.
bool waitColours(harness::Tmux& t, const std::function<bool(const std::string&)>& ok) {
  for (int i = 0; i < 250; ++i, pause(20)) {
    if (ok(t.Capture(true))) return true;
  }
  return false;
}

// How a focused button shows: blue (94) on white (107).
const char kFocusedButton[] = "\x1b[94m\x1b[107m";

// The exact text of a profile file.
std::string profile(const std::string& secret, const std::string& host, const std::string& db,
                    const std::string& user) {
  return "{\n \"secret\": \"" + secret + "\",\n \"hostname\": \"" + host + "\",\n \"databaseName\": \"" + db +
         "\",\n \"username\": \"" + user + "\"\n}";
}

const char kBlank[] = "blank value provided. unable to save config, please retry.";
const char kDuplicate[] = "duplicate hostname used. unable to save config, please retry.";

// `vantrel add` in a fresh home inside tmux; standard error goes to a file.
class AddForm {
 public:
  // `setup` runs in the shell first; with `prepare` the home gets its
  // settings tree (through `vantrel help`) before the form starts.
  explicit AddForm(harness::TmuxOptions options = {}, const std::string& setup = "", bool prepare = false,
                   const std::string& stderrTo = "") {
    if (prepare) {
      harness::RunOptions o;
      o.env["HOME"] = home_.path();
      blackbox::RunVantrel({"help"}, o);
    }
    options.env["HOME"] = home_.path();
    std::string err = stderrTo.empty() ? ShellQuote(home_ / "stderr") : stderrTo;
    std::string command = setup + "exec " + ShellQuote(VANTREL_BIN) + " add 2>" + err;
    tmux_ = std::make_unique<harness::Tmux>(command, options);
  }

  harness::Tmux& tmux() { return *tmux_; }
  const harness::TempDir& home() const { return home_; }
  std::string hosts() const { return home_ / ".vantrel/hosts"; }
  std::string log() const { return ReadFileIfExists(home_ / ".vantrel/logs/log"); }
  std::string err() const { return ReadFileIfExists(home_ / "stderr"); }

  bool Shown() { return tmux_->WaitFor("define database"); }

  // Types the four values, moving on with Tab.
  void Fill(const std::string& host, const std::string& db, const std::string& user, const std::string& pw) {
    for (const std::string* v : {&host, &db, &user, &pw}) {
      if (!v->empty()) tmux_->Type(*v);
      tmux_->Keys({"Tab"});
    }
  }

  // The screen once the program has ended, and its exit status.
  int Exit() {
    std::optional<int> status = tmux_->WaitExit();
    EXPECT_TRUE(status.has_value()) << "the form did not end; screen:\n" << tmux_->Capture();
    return status.value_or(-1);
  }

 private:
  harness::TempDir home_;
  std::unique_ptr<harness::Tmux> tmux_;
};

TEST(AddCommand, SavesTheProfileWhicheverWayTheFormEnds) {
  struct Way {
    std::string name;
    std::vector<std::string> keys;  // pressed with the focus on the Save button
  };
  const std::vector<Way> ways = {
      {"Save", {"Enter"}},
      {"Quit", {"Tab", "Enter"}},
      {"Ctrl+C", {"C-c"}},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    AddForm form;
    ASSERT_TRUE(form.Shown());
    form.Fill("db1", "sales", "ana", "s3cr3t<\"\\>");
    form.tmux().Keys(way.keys);
    EXPECT_EQ(form.Exit(), 0);
    std::string path = form.hosts() + "/db1";
    ASSERT_TRUE(Exists(path)) << form.tmux().Capture();
    EXPECT_EQ(ReadFile(path), profile("s3cr3t\\u003c\\\"\\\\\\u003e", "db1", "sales", "ana"));
    EXPECT_EQ(harness::ModeOf(path), 0600);
    EXPECT_NE(form.log().find(" level=info msg=created file=db1\n"), std::string::npos) << form.log();
    EXPECT_EQ(form.err(), "");
    EXPECT_EQ(form.tmux().SttyAfter(), form.tmux().SttyBefore());
  }
}

TEST(AddCommand, ShowsTheFormWithItsTitleLabelsMaskAndDoubleBorder) {
  harness::TmuxOptions options;
  options.cols = 100;
  options.rows = 20;
  AddForm form(options);
  ASSERT_TRUE(form.Shown());
  form.tmux().Type("db1");
  form.tmux().Keys({"Tab", "Tab", "Tab"});
  form.tmux().Type("0123456789");
  ASSERT_TRUE(form.tmux().WaitFor("**********"));
  std::istringstream screen(form.tmux().Capture());
  std::vector<std::string> rows;
  for (std::string line; std::getline(screen, line);) rows.push_back(line);
  ASSERT_GE(rows.size(), 20u);
  std::string top = "╔define database";
  for (int i = 0; i < 100 - 17; ++i) top += "═";
  top += "╗";
  EXPECT_EQ(rows[0], top);
  EXPECT_EQ(rows[1], "║" + std::string(98, ' ') + "║");
  auto row = [](const std::string& start, int cellsUsed) {
    return "║ " + start + std::string(static_cast<size_t>(97 - cellsUsed), ' ') + "║";
  };
  EXPECT_EQ(rows[2], row("hostname     db1", 16));
  EXPECT_EQ(rows[4], row("databaseName", 12));
  EXPECT_EQ(rows[6], row("username", 8));
  EXPECT_EQ(rows[8], row("password     **********", 23));
  EXPECT_EQ(rows[10], row("  Save     Quit", 15));
  EXPECT_EQ(rows[19].substr(0, 3), "╚");

  // Colours: title yellow (93) and border white (97) on grey (100); labels
  // yellow, fields white on blue (104), buttons white on blue.
  std::string colours = form.tmux().Capture(true);
  EXPECT_NE(colours.find("\x1b[97m\x1b[100m╔\x1b[93mdefine database\x1b[97m═"), std::string::npos) << colours;
  EXPECT_NE(colours.find("\x1b[93mhostname     \x1b[97m\x1b[104mdb1"), std::string::npos) << colours;
  EXPECT_NE(colours.find("\x1b[104m  Save  \x1b[100m \x1b[104m  Quit  "), std::string::npos) << colours;

  // A focused button is blue (94) on white (107).
  form.tmux().Keys({"Tab"});
  EXPECT_TRUE(waitColours(form.tmux(), [](const std::string& screen) {
    return screen.find(std::string(kFocusedButton) + "  Save  ") != std::string::npos;
  })) << form.tmux().Capture(true);
  form.tmux().Keys({"C-c"});
  EXPECT_EQ(form.Exit(), 0);
}

TEST(AddCommand, MovesWithTabBacktabEnterAndEscape) {
  AddForm form;
  ASSERT_TRUE(form.Shown());
  form.tmux().Type("h");
  form.tmux().Keys({"Enter"});  // Enter in a field moves on
  form.tmux().Type("d");
  form.tmux().Keys({"BTab"});
  form.tmux().Type("1");  // back in the host name
  form.tmux().Keys({"Tab", "Tab"});
  form.tmux().Type("u");
  form.tmux().Keys({"Tab"});
  form.tmux().Type("p");
  form.tmux().Keys({"Tab", "Tab"});  // on Quit
  ASSERT_TRUE(waitColours(form.tmux(), [](const std::string& screen) {
    return screen.find(std::string(kFocusedButton) + "  Quit  ") != std::string::npos;
  }));
  form.tmux().Keys({"Escape"});  // back to the first field
  // Typing on only once the Escape was taken alone, not as Alt with what follows.
  ASSERT_TRUE(waitColours(form.tmux(),
                          [](const std::string& screen) { return screen.find(kFocusedButton) == std::string::npos; }));
  form.tmux().Type("2");
  form.tmux().Keys({"BTab"});  // from the first field to the last button
  pause(100);
  form.tmux().Keys({"Enter"});
  EXPECT_EQ(form.Exit(), 0);
  EXPECT_EQ(ReadFile(form.hosts() + "/h12"), profile("p", "h12", "d", "u"));
}

TEST(AddCommand, EditsWithTheEditingKeys) {
  AddForm form;
  ASSERT_TRUE(form.Shown());
  auto& t = form.tmux();
  // Host name: word moves with Alt+b/Alt+f and Alt+Left, start and end.
  t.Type("beta gamma");
  t.Keys({"M-b"});
  t.Type("x");  // "beta xgamma"
  t.Keys({"C-a"});
  t.Type("[");
  t.Keys({"End"});
  t.Type("]");  // "[beta xgamma]"
  t.Keys({"M-Left", "M-Left", "Right"});
  t.Type("-");  // "[-beta xgamma]"
  t.Keys({"M-f"});
  t.Type("+");                                                // "[-beta +xgamma]"
  t.Keys({"Home", "Delete", "M-e", "BSpace", "Up", "Down"});  // "-beta +xgamma"
  t.Keys({"Tab"});
  // Database name: Ctrl+W, Ctrl+K, Ctrl+U, Ctrl+H, Ctrl+E, Alt+a, Left.
  t.Type("junk");
  t.Keys({"C-u"});
  t.Type("one two three");
  t.Keys({"C-w"});  // "one two "
  t.Keys({"M-a", "M-f"});
  t.Keys({"C-k"});  // "one "
  t.Type("sales");
  t.Keys({"C-h", "Left"});
  t.Type("_");
  t.Keys({"C-e"});
  t.Type("!");  // "one sal_e!"
  t.Keys({"Tab"});
  // UTF-8 input, a wide character among them.
  t.Type("ünï日");
  t.Keys({"Tab"});
  t.Type("  ");  // blanks are a value
  t.Keys({"C-c"});
  EXPECT_EQ(form.Exit(), 0);
  EXPECT_EQ(ReadFile(form.hosts() + "/-beta +xgamma"), profile("  ", "-beta +xgamma", "one sal_e!", "ünï日"));
}

TEST(AddCommand, EditingKeysWorkWhenTermDoesNotMatchTheTerminal) {
  // tmux sends its own forms of Home, End and Alt+Left, which these
  // terminal descriptions don't list.
  for (std::string term : {"xterm", "screen", "vt100"}) {
    SCOPED_TRACE(term);
    harness::TmuxOptions options;
    options.term = term;
    AddForm form(options);
    ASSERT_TRUE(form.Shown()) << form.err();
    auto& t = form.tmux();
    t.Type("one two");
    t.Keys({"Home", "Delete", "End", "M-Left"});
    t.Type("X");  // "ne Xtwo"
    t.Keys({"M-Right", "BSpace"});
    form.Fill("", "d", "u", "p");
    t.Keys({"C-c"});
    EXPECT_EQ(form.Exit(), 0);
    EXPECT_EQ(ReadFile(form.hosts() + "/ne Xtw"), profile("p", "ne Xtw", "d", "u")) << t.Capture();
  }
}

TEST(AddCommand, LongTextScrollsInsideItsField) {
  AddForm form;
  ASSERT_TRUE(form.Shown());
  std::string host;
  for (int i = 0; i < 8; ++i) host += "host" + std::to_string(i) + "-pad.";  // 88 characters
  form.tmux().Type(host);
  // The field shows the last 62 characters and the cursor cell after them.
  std::string tail = host.substr(host.size() - 62);
  ASSERT_TRUE(form.tmux().WaitFor("hostname     " + tail + " ")) << form.tmux().Capture();
  form.tmux().Keys({"Home"});
  ASSERT_TRUE(form.tmux().WaitFor("hostname     " + host.substr(0, 63) + " ")) << form.tmux().Capture();
  form.Fill("", "d", "u", "p");
  form.tmux().Keys({"C-c"});
  EXPECT_EQ(form.Exit(), 0);
  EXPECT_TRUE(Exists(form.hosts() + "/" + host));
}

TEST(AddCommand, AnEmptyValueIsRefusedAsBlank) {
  // Each of the four values left empty in turn, with the others filled.
  for (int empty = 0; empty < 4; ++empty) {
    SCOPED_TRACE("empty value " + std::to_string(empty));
    std::vector<std::string> v = {"db1", "sales", "ana", "pw"};
    v[static_cast<size_t>(empty)] = "";
    AddForm form;
    ASSERT_TRUE(form.Shown());
    form.Fill(v[0], v[1], v[2], v[3]);
    form.tmux().Keys({"C-c"});
    EXPECT_EQ(form.Exit(), 0);
    EXPECT_TRUE(form.tmux().WaitFor(kBlank));
    EXPECT_FALSE(Exists(form.hosts() + "/db1"));
    std::string log = form.log();
    EXPECT_NE(log.find(" level=warning msg=\"zero length input value not allowed\" add config=\"empty form\"\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(form.tmux().SttyAfter(), form.tmux().SttyBefore());
  }
}

TEST(AddCommand, AnExistingProfileIsRefusedAsDuplicateAndKept) {
  AddForm form;
  ASSERT_TRUE(form.Shown());
  harness::WriteFile(form.hosts() + "/db1", "old content", 0600);
  form.Fill("db1", "sales", "ana", "pw");
  form.tmux().Keys({"C-c"});
  EXPECT_EQ(form.Exit(), 1);
  EXPECT_TRUE(form.tmux().WaitFor(kDuplicate));
  EXPECT_EQ(ReadFile(form.hosts() + "/db1"), "old content");
  std::string log = form.log();
  EXPECT_NE(log.find(" level=warning msg=\"duplicate configuration file names not allowed\" duplicate file=db1\n"),
            std::string::npos)
      << log;
}

TEST(AddCommand, BlankIsCheckedBeforeDuplicate) {
  AddForm form;
  ASSERT_TRUE(form.Shown());
  harness::WriteFile(form.hosts() + "/db1", "old content", 0600);
  form.Fill("db1", "sales", "ana", "");
  form.tmux().Keys({"C-c"});
  EXPECT_EQ(form.Exit(), 0);
  EXPECT_TRUE(form.tmux().WaitFor(kBlank));
  EXPECT_EQ(form.tmux().Capture().find(kDuplicate), std::string::npos);
  EXPECT_EQ(ReadFile(form.hosts() + "/db1"), "old content");
}

TEST(AddCommand, DotNamesAreDuplicatesAndSlashNamesAreNotCreated) {
  struct Case {
    std::string host;
    int status;
    std::string message;  // on the screen, or the fatal line's text on standard error
  };
  const std::vector<Case> cases = {
      {".", 1, kDuplicate},
      {"..", 1, kDuplicate},
      {"sub/db1", 1, "unable to create file: "},      // missing subdirectory
      {"present/db1", 1, "unable to create file: "},  // existing subdirectory
      {"../db1", 1, "unable to create file: "},       // outside the hosts directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    AddForm form;
    ASSERT_TRUE(form.Shown());
    harness::MakeDirs(form.hosts() + "/present");
    form.Fill(c.host, "sales", "ana", "pw");
    form.tmux().Keys({"C-c"});
    EXPECT_EQ(form.Exit(), c.status);
    if (c.message == kDuplicate) {
      EXPECT_TRUE(form.tmux().WaitFor(kDuplicate));
      continue;
    }
    std::string err = form.err();
    std::string line = "unable to create file: " + form.hosts() + "/" + c.host + "\n";
    // The fatal line: "yyyy/mm/dd hh:mm:ss " and the message.
    ASSERT_EQ(err.size(), 20 + line.size()) << err;
    EXPECT_EQ(err.substr(20), line);
    EXPECT_EQ(err[4], '/');
    EXPECT_EQ(err[13], ':');
    EXPECT_FALSE(Exists(form.hosts() + "/present/db1"));
    EXPECT_FALSE(Exists(form.home() / ".vantrel/db1"));
    EXPECT_FALSE(Exists(form.hosts() + "/sub"));
  }
}

TEST(AddCommand, AFailedWriteLeavesNoProfileBehind) {
  // Files may not grow at all (ulimit -f 0, SIGXFSZ ignored): creating the
  // profile works, writing it fails. The settings tree is made beforehand,
  // and standard error reaches its file through a fifo and a reader that
  // runs without the limit.
  std::string setup =
      "mkfifo \"$HOME/errpipe\" && (cat \"$HOME/errpipe\" > \"$HOME/stderr.full\" &) && "
      "ulimit -f 0 && trap '' XFSZ && ";
  AddForm form({}, setup, /*prepare=*/true, "\"$HOME/errpipe\"");
  ASSERT_TRUE(form.Shown());
  form.Fill("db1", "sales", "ana", "pw");
  form.tmux().Keys({"C-c"});
  EXPECT_EQ(form.Exit(), 1);
  EXPECT_FALSE(Exists(form.hosts() + "/db1"));
  std::string err;
  for (int i = 0; i < 100 && err.find('\n') == std::string::npos; ++i, pause(20)) {
    err = ReadFile(form.home() / "stderr.full");
  }
  EXPECT_NE(err.find(" write " + form.hosts() + "/db1: file too large\n"), std::string::npos) << err;
  EXPECT_EQ(form.log().find("created"), std::string::npos);
}

// A left click at a cell as a terminal reports it (X10 mouse encoding).
void click(harness::Tmux& t, int x, int y) {
  std::string press = "\x1b[M";
  press += static_cast<char>(32 + 0);
  press += static_cast<char>(33 + x);
  press += static_cast<char>(33 + y);
  std::string release = "\x1b[M";
  release += static_cast<char>(32 + 3);
  release += static_cast<char>(33 + x);
  release += static_cast<char>(33 + y);
  t.Type(press + release);
}

TEST(AddCommand, ClicksFocusFieldsPlaceTheCursorAndPressButtons) {
  AddForm form;
  ASSERT_TRUE(form.Shown());
  form.Fill("db1", "sales", "ana", "pw");
  click(form.tmux(), 16, 2);  // host name text, between "d" and "b1"
  form.tmux().Type("X");
  click(form.tmux(), 5, 6);  // the user name's label: focus only
  form.tmux().Type("Y");
  click(form.tmux(), 40, 4);  // beyond the database name's text
  form.tmux().Type("Z");
  ASSERT_TRUE(form.tmux().WaitFor("salesZ")) << form.tmux().Capture();
  click(form.tmux(), 12, 10);  // Quit
  EXPECT_EQ(form.Exit(), 0);
  EXPECT_EQ(ReadFile(form.hosts() + "/dXb1"), profile("pw", "dXb1", "salesZ", "anaY"));
}

TEST(AddCommand, RedrawsAtTheNewSizeWhenTheTerminalIsResized) {
  AddForm form;
  ASSERT_TRUE(form.Shown());
  form.tmux().Resize(60, 14);
  std::string top = "╔define database";
  for (int i = 0; i < 60 - 17; ++i) top += "═";
  std::string bottom = "╚";
  for (int i = 0; i < 60 - 2; ++i) bottom += "═";
  bottom += "╝";
  ASSERT_TRUE(form.tmux().WaitFor(bottom)) << form.tmux().Capture();
  std::istringstream screen(form.tmux().Capture());
  std::vector<std::string> rows;
  for (std::string line; std::getline(screen, line);) rows.push_back(line);
  ASSERT_GE(rows.size(), 14u) << form.tmux().Capture();
  EXPECT_EQ(rows[0], top + "╗");
  EXPECT_EQ(rows[13], bottom);
  EXPECT_EQ(rows[2], "║ hostname     " + std::string(43, ' ') + " ║");
  form.tmux().Keys({"C-c"});
  EXPECT_EQ(form.Exit(), 0);
}

TEST(AddCommand, IdleFormUsesNoProcessorTime) {
  AddForm form;
  ASSERT_TRUE(form.Shown());
  std::optional<int> pid = form.tmux().ProgramPid();
  ASSERT_TRUE(pid.has_value());
  auto ticks = [&] {
    std::string stat = ReadFile("/proc/" + std::to_string(*pid) + "/stat");
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
  };
  pause(200);
  long before = ticks();
  pause(1500);
  EXPECT_LE(ticks() - before, 1);
  form.tmux().Keys({"C-c"});
  form.Exit();
}

TEST(AddCommand, SignalFromOutsideRestoresTheTerminalAndEndsTheProcess) {
  for (int signo : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signo));
    AddForm form;
    ASSERT_TRUE(form.Shown());
    form.Fill("db1", "sales", "ana", "pw");
    ASSERT_TRUE(form.tmux().WaitFor("**"));
    std::optional<int> pid = form.tmux().ProgramPid();
    ASSERT_TRUE(pid.has_value());
    ASSERT_EQ(kill(*pid, signo), 0);
    EXPECT_EQ(form.Exit(), 128 + signo);
    EXPECT_EQ(form.tmux().SttyAfter(), form.tmux().SttyBefore());
    EXPECT_EQ(form.tmux().Capture().find("define database"), std::string::npos) << form.tmux().Capture();
    EXPECT_FALSE(Exists(form.hosts() + "/db1"));
  }
}

TEST(AddCommand, WithoutATerminalSaysTheFormCannotStart) {
  harness::TempDir home;
  harness::RunOptions o;
  o.env["HOME"] = home.path();
  harness::RunResult r = blackbox::RunVantrel({"add"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "unable to start the form: standard input is not a terminal\n");
  EXPECT_EQ(r.out.find(kBlank), std::string::npos);
  EXPECT_TRUE(harness::Exists(home / ".vantrel/hosts"));
  EXPECT_EQ(harness::Run({"ls", "-A", home / ".vantrel/hosts"}).out, "");
}

TEST(AddCommand, UnusableTerminalIsLeftUntouched) {
  struct Case {
    std::string term;
    std::string setup;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"nosuchterm", "", "no terminal description for TERM \"nosuchterm\""},
      {"", "", "TERM is not set"},
      {"dumb", "", "the terminal \"dumb\" cannot place the cursor"},
      {"tmux-256color", "exec >/dev/null; ", "standard output is not a terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term + " " + c.setup);
    harness::TmuxOptions options;
    options.term = c.term;
    AddForm form(options, "printf 'before\\n'; " + c.setup);
    EXPECT_EQ(form.Exit(), 1);
    EXPECT_EQ(form.err(), "unable to start the form: " + c.error + "\n");
    EXPECT_EQ(form.tmux().SttyAfter(), form.tmux().SttyBefore());
    std::string screen = form.tmux().Capture();
    EXPECT_EQ(screen.find("define database"), std::string::npos);
    EXPECT_NE(screen.find("before"), std::string::npos) << screen;  // the screen was not cleared
  }
}

TEST(AddCommand, WorksOnTerminalsWithFewOrNoColours) {
  struct Case {
    std::string term;
    std::string title;  // how the title's colour shows, captured with escapes
  };
  const std::vector<Case> cases = {
      // 8 colours: the title dark yellow on light grey; the border, white on
      // grey, would become light grey on light grey and shows black instead.
      {"screen", "\x1b[30m\x1b[47m╔\x1b[33mdefine database"},
      {"vt100", ""},  // none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    harness::TmuxOptions options;
    options.term = c.term;
    AddForm form(options);
    ASSERT_TRUE(form.Shown()) << form.err();
    std::string colours = form.tmux().Capture(true);
    if (!c.title.empty()) {
      EXPECT_NE(colours.find(c.title), std::string::npos) << colours;
    }
    form.Fill("db1", "sales", "ana", "pw");
    form.tmux().Keys({"C-c"});
    EXPECT_EQ(form.Exit(), 0);
    EXPECT_TRUE(Exists(form.hosts() + "/db1"));
    EXPECT_EQ(form.tmux().SttyAfter(), form.tmux().SttyBefore());
  }
}

TEST(AddCommand, TakesUtf8InputWhateverTheLocaleSettings) {
  for (std::string locale : {"unset LANG LC_ALL LC_CTYPE", "export LC_ALL=C", "export LANG=C.UTF-8"}) {
    SCOPED_TRACE(locale);
    AddForm form({}, locale + "; ");
    ASSERT_TRUE(form.Shown()) << form.err();
    form.Fill("ünï日", "sales", "ana", "pässwörd");
    ASSERT_TRUE(form.tmux().WaitFor("hostname     ünï日")) << form.tmux().Capture();
    ASSERT_TRUE(form.tmux().WaitFor("password     ******** ")) << form.tmux().Capture();
    form.tmux().Keys({"C-c"});
    EXPECT_EQ(form.Exit(), 0);
    EXPECT_EQ(ReadFile(form.hosts() + "/ünï日"), profile("pässwörd", "ünï日", "sales", "ana"));
  }
}

// Bytes that are not UTF-8 each become one U+FFFD and cost none of the keys
// that came with them; a character whose bytes come in two reads is one
// character. On a pty of its own, for the exact bytes.
TEST(AddCommand, InvalidUtf8BecomesAReplacementAndTheKeysAfterItArrive) {
  struct Case {
    std::string name;
    std::vector<std::string> writes;  // each on its own, 100 ms apart
    std::string hostname;
  } cases[] = {
      {"a stray byte",
       {"a\xff"
        "bc"},
       "a\xef\xbf\xbd"
       "bc"},
      {"a sequence cut short",
       {"a\xc3"
        "bc"},
       "a\xef\xbf\xbd"
       "bc"},
      {"a character in two reads",
       {"a\xe2\x82",
        "\xac"
        "bc"},
       "a\xe2\x82\xac"
       "bc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir home;
    harness::PtyOptions options;
    options.env["HOME"] = home.path();
    harness::PtyProcess p({VANTREL_BIN, "add"}, options);
    ASSERT_TRUE(p.WaitFor("define database", 10)) << harness::Visible(p.Output());
    for (const std::string& bytes : c.writes) {
      p.Write(bytes);
      pause(100);
    }
    p.Write("\tsales\tana\tpw\t\r");
    EXPECT_EQ(p.Wait(), 0) << harness::Visible(p.Output());
    EXPECT_EQ(ReadFileIfExists(home / (".vantrel/hosts/" + c.hostname)), profile("pw", c.hostname, "sales", "ana"))
        << harness::Visible(p.Output());
  }
}

// What a build's memory figures tell. The sanitizers reserve terabytes of
// address space up front, so their builds can't run under an address-space
// limit; AddressSanitizer holds freed memory back for a while, and
// ThreadSanitizer's shadow takes several times the memory it shadows.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimit = false, kPeakTells = true, kReturnTells = false;
#elif defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceLimit = false, kPeakTells = false, kReturnTells = false;
#else
constexpr bool kAddressSpaceLimit = true, kPeakTells = true, kReturnTells = true;
#endif

// A figure of process `pid`'s memory from /proc/PID/status ("VmHWM", the
// most it held at once, or "VmRSS", what it holds now), in KiB; -1 when it
// can't be read.
long memoryKiB(int pid, const std::string& field) {
  std::istringstream status(ReadFileIfExists("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// A terminal that reports a huge size costs what a screen of the bounded
// size costs (about 100 MB), not a hundred bytes for each cell it reports
// (0.9 GB at 3000 by 3000): the form draws under an address-space limit far
// below that, gives the memory back when the window shrinks (the form alone
// holds about 9 MB then), takes the huge size again within the same bound
// and ends as usual.
TEST(AddCommand, AHugeTerminalCostsNoMoreThanTheBoundedScreen) {
  constexpr long kLimitKiB = 300L * 1024;
  constexpr long kShrunkKiB = 16L * 1024;
  struct Size {
    int rows, cols;
  } sizes[] = {{3000, 3000}, {65535, 65535}, {24, 65535}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.rows) + " rows, " + std::to_string(size.cols) + " columns");
    harness::TempDir home;
    harness::PtyOptions options;
    options.env["HOME"] = home.path();
    options.rows = size.rows;
    options.cols = size.cols;
    const std::string limit = kAddressSpaceLimit ? "ulimit -v " + std::to_string(kLimitKiB) + " && " : "";
    harness::PtyProcess p({"/bin/sh", "-c", limit + "exec \"$0\" add", VANTREL_BIN}, options);
    ASSERT_TRUE(p.WaitFor("define database", 20)) << harness::Visible(p.Output().substr(0, 2000));
    const long peak = memoryKiB(p.pid(), "VmHWM");
    EXPECT_GT(peak, 0);
    if (kPeakTells) {
      EXPECT_LT(peak, kLimitKiB);
    }
    const size_t mark = p.Output().size();
    p.Resize(24, 80);
    ASSERT_TRUE(p.WaitFor("define database", 10, mark)) << harness::Visible(p.Output().substr(mark));
    if (kReturnTells) {
      EXPECT_LT(memoryKiB(p.pid(), "VmRSS"), kShrunkKiB);
    }
    // Growing to the huge size again is bounded the same way.
    const size_t grown = p.Output().size();
    p.Resize(size.rows, size.cols);
    ASSERT_TRUE(p.WaitFor("define database", 10, grown)) << harness::Visible(p.Output().substr(grown, 2000));
    if (kPeakTells) {
      EXPECT_LT(memoryKiB(p.pid(), "VmHWM"), kLimitKiB);
    }
    p.Write("\x03");
    EXPECT_EQ(p.Wait(), 0) << harness::Visible(p.Output().substr(mark));
    EXPECT_TRUE(p.ModesRestored());
  }
}

}  // namespace
