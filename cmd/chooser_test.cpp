// Tests of the host chooser's model: keys, delivery, the countdown and the
// view's exact text under each colour profile.
#include "cmd/chooser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

namespace cmd {
namespace {

// What a returned command is: none, the quit command, or one that waits
// (run with its stop already requested, a wait yields nothing).
std::string kind(const mvu::Cmd& cmd) {
  if (!cmd) return "none";
  // The stop is requested before the command runs, so a tick returns at once. Otherwise each one
  // classified would cost a second, and the countdown test alone classifies 61 of them, and the
  // wait would end in a tickMsg, reported as "other".
  std::stop_source stopped;
  stopped.request_stop();
  mvu::Msg msg = cmd(stopped.get_token());
  if (msg.As<mvu::QuitMsg>() != nullptr) return "quit";
  if (msg.empty()) return "wait";
  return "other";
}

// Makes escape sequences and line ends readable in a failure report: "\x1b[0m" becomes "ESC[0m",
// and a newline shows as a visible \n followed by a real one. Both sides of a comparison go
// through it.
std::string shown(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\x1b')
      out += "ESC";
    else if (c == '\n')
      out += "\\n\n";
    else
      out += c;
  }
  return out;
}

// The name is compared whole by the chooser, so "alt+j" or "J" is a different key from "j" and
// moves nothing.
mvu::Msg key(const std::string& name) { return mvu::KeyMsg{name}; }

// Sets the process-wide styles for one profile and puts the old ones back.
class Profile {
 public:
  // The initialisers copy the three globals before the body overwrites them.
  explicit Profile(style::Profile p) : term_(term), subtle_(subtle), dot_(dot) {
    // The profile comes first because makeFgStyle and colorFg read it. Changing it alone would not
    // be enough: `subtle` and `dot` hold sequences worked out earlier, under the old profile.
    term = p;
    subtle = makeFgStyle("241");
    dot = colorFg(" \xe2\x80\xa2 ", "236");
  }
  // Runs also when a failed ASSERT returns early from a test, so the next test doesn't inherit
  // this one's colours.
  ~Profile() {
    term = term_;
    subtle = subtle_;
    dot = dot_;
  }

 private:
  style::Profile term_;
  FgStyle subtle_;
  std::string dot_;
};

// The model only points to `file`, and copies made by Update share that pointer, so the queue must
// outlive them. The height stays 0, which lists the names without a window.
host start(std::vector<std::string> names, ResultQueue* file) {
  return host{.tic = 60, .t = "pick one", .choices = std::move(names), .File = file};
}

TEST(HostUpdate, KeySequencesMoveDeliverAndQuit) {
  const std::vector<std::string> three = {"alpha", "beta", "gamma"};
  // `choice`, `delivered` and `quitting` are the state after the last key. A delivery doesn't set
  // Quitting, so later keys still act: after enter, j, enter the highlight is at 1 while the queue
  // still holds "alpha".
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> keys;
    int64_t choice;
    std::optional<std::string> delivered;
    bool quitting;
    std::string last;  // kind of the command the last key returned
  } cases[] = {
      {three, {"j"}, 1, {}, false, "none"},
      {three, {"down", "down"}, 2, {}, false, "none"},
      {three, {"j", "j", "j", "down"}, 2, {}, false, "none"},
      {three, {"k"}, 0, {}, false, "none"},
      {three, {"j", "j", "up", "k", "k"}, 0, {}, false, "none"},
      {three, {"j", "j", "k"}, 1, {}, false, "none"},
      {three, {"enter"}, 0, "alpha", false, "quit"},
      {three, {"j", "l"}, 1, "beta", false, "quit"},
      {three, {"j", "j", "j", "enter"}, 2, "gamma", false, "quit"},
      // A second delivery finds the slot full: the first name stands.
      {three, {"enter", "j", "enter"}, 1, "alpha", false, "quit"},
      {three, {"j", "q"}, 1, {}, true, "quit"},
      {three, {"esc"}, 0, {}, true, "quit"},
      {three, {"ctrl+c"}, 0, {}, true, "quit"},
      {three,
       {"Q", "J", "K", "L", "alt+q", "alt+j", "alt+down", "alt+enter", "x", "tab", "left"},
       0,
       {},
       false,
       "none"},
      {three, {"j", "Q", "alt+esc", "alt+k"}, 1, {}, false, "none"},
      {{"only"}, {"j", "down"}, 0, {}, false, "none"},
      {{"only"}, {"k", "up"}, 0, {}, false, "none"},
      {{"only"}, {"j", "enter"}, 0, "only", false, "quit"},
      {{"only"}, {"l"}, 0, "only", false, "quit"},
      {{}, {"j", "down", "k", "up"}, 0, {}, false, "none"},
      // With no names there is nothing to deliver and the chooser goes on.
      {{}, {"enter"}, 0, {}, false, "none"},
      {{}, {"l"}, 0, {}, false, "none"},
      {{}, {"q"}, 0, {}, true, "quit"},
      {{}, {"esc"}, 0, {}, true, "quit"},
  };
  for (const auto& c : cases) {
    std::ostringstream keys;
    for (const auto& k : c.keys) keys << " <" << k << ">";
    SCOPED_TRACE(std::to_string(c.names.size()) + " names, keys" + keys.str());
    ResultQueue file;
    host m = start(c.names, &file);
    mvu::Cmd last;
    // Update is const and returns a new model along with the command, so both have to be taken
    // over at each step. Only the last key's command is kept for the check below.
    for (const auto& k : c.keys) std::tie(m, last) = m.Update(key(k));
    EXPECT_EQ(m.choice, c.choice);
    EXPECT_EQ(file.TryTake(), c.delivered);
    EXPECT_EQ(m.Quitting, c.quitting);
    // A delivery shows only in the queue and the quit command; this flag stays false even then.
    EXPECT_FALSE(m.chosen);
    EXPECT_EQ(kind(last), c.last);
    EXPECT_EQ(m.tic, 60);
  }
}

TEST(HostUpdate, DeliversTheNameUnchanged) {
  // Holds a newline, an escape sequence and \xff, which is never valid in UTF-8. Such characters
  // are escaped only for display; the queue must get the bytes as they are in the list.
  const std::string odd = "a b:%s\n\x1b[31m\xff";
  ResultQueue file;
  host m = start({"x", odd}, &file);
  std::tie(m, std::ignore) = m.Update(key("down"));
  std::tie(m, std::ignore) = m.Update(key("enter"));
  EXPECT_EQ(file.TryTake(), odd);
}

TEST(HostUpdate, CountdownRunsFrom60To0ThenEnds) {
  ResultQueue file;
  host m = start({"alpha", "beta"}, &file);
  EXPECT_EQ(kind(m.Init()), "wait");
  // The first tick takes 60 to 59 and the sixtieth takes 1 to 0. Zero is still shown and still
  // asks for another tick, because the model tests for 0 before it counts down; the tick after the
  // loop, the 61st, ends it.
  for (int64_t left = 59; left >= 0; --left) {
    mvu::Cmd cmd;
    std::tie(m, cmd) = m.Update(mvu::Msg(tickMsg{}));
    ASSERT_EQ(m.tic, left);
    ASSERT_EQ(kind(cmd), "wait") << "at " << left;
    ASSERT_NE(m.View().find("menu exits in " + std::to_string(left) + " seconds"), std::string::npos);
    // Keys neither reset nor pause it.
    std::tie(m, cmd) = m.Update(key(left % 2 ? "j" : "k"));
    ASSERT_EQ(m.tic, left);
    // A key must not return a tick of its own: a second chain of ticks would run beside the first
    // and the countdown would go too fast.
    ASSERT_EQ(kind(cmd), "none");
  }
  mvu::Cmd cmd;
  std::tie(m, cmd) = m.Update(mvu::Msg(tickMsg{}));
  EXPECT_TRUE(m.Quitting);
  EXPECT_EQ(kind(cmd), "quit");
  EXPECT_EQ(m.View(), "leaving program...");
  EXPECT_EQ(file.TryTake(), std::nullopt);
}

TEST(HostTick, YieldsATickMsgAfterOneSecond) {
  auto before = std::chrono::steady_clock::now();
  // A default stop_token can never be stopped, so this wait runs its full length, unlike those in
  // kind().
  mvu::Msg msg = tick()(std::stop_token());
  auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_NE(msg.As<tickMsg>(), nullptr);
  EXPECT_GE(waited, std::chrono::seconds(1));
  EXPECT_LT(waited, std::chrono::milliseconds(1900));  // room for a busy machine
}

const std::string kTitle = "choose db to load, \"l\" or enter will load your choice";

// The nine lines are the title, two empty ones, two names, an empty one, the countdown, an empty
// one and the help line. Three newlines follow the title because each name brings its own leading
// newline.
TEST(HostView, ShowsTheNineLinesInEachColourProfile) {
  const std::string helpNone = "j/k, up/down: select \xe2\x80\xa2 enter: choose \xe2\x80\xa2 q, esc: quit";
  // `sub` and `sep` are the colour sequences of the texts and of the separators. Each piece ends
  // with its own reset, and the separator's spaces lie inside its colour.
  auto help = [](const std::string& sub, const std::string& sep) {
    return sub + "j/k, up/down: select\x1b[0m" + sep + " \xe2\x80\xa2 \x1b[0m" + sub + "enter: choose\x1b[0m" + sep +
           " \xe2\x80\xa2 \x1b[0m" + sub + "q, esc: quit\x1b[0m";
  };
  // Under kAnsi16 the palette entries turn into basic colour codes, 212 into 35 and 79 into 96.
  // Under kTrueColor they keep the palette form, so the text equals that of kAnsi256.
  struct Case {
    style::Profile profile;
    std::string want;
  } cases[] = {
      {style::Profile::kNone, kTitle + "\n\n\n[x] alpha\n[ ] beta\n\nmenu exits in 60 seconds\n\n" + helpNone},
      {style::Profile::kAnsi16,
       kTitle + "\n\n\n\x1b[35m[x] alpha\x1b[0m\n[ ] beta\n\nmenu exits in \x1b[96m60\x1b[0m seconds\n\n" +
           help("\x1b[90m", "\x1b[30m")},
      {style::Profile::kAnsi256,
       kTitle + "\n\n\n\x1b[38;5;212m[x] alpha\x1b[0m\n[ ] beta\n\nmenu exits in \x1b[38;5;79m60\x1b[0m seconds\n\n" +
           help("\x1b[38;5;241m", "\x1b[38;5;236m")},
      {style::Profile::kTrueColor,
       kTitle + "\n\n\n\x1b[38;5;212m[x] alpha\x1b[0m\n[ ] beta\n\nmenu exits in \x1b[38;5;79m60\x1b[0m seconds\n\n" +
           help("\x1b[38;5;241m", "\x1b[38;5;236m")},
  };
  for (const auto& c : cases) {
    Profile profile(c.profile);
    host m{.tic = 60, .t = kTitle, .choices = {"alpha", "beta"}};
    EXPECT_EQ(shown(m.View()), shown(c.want)) << "profile " << static_cast<int>(c.profile);
  }
}

TEST(HostView, ListsNamesAndLeavesWhenQuitting) {
  Profile none(style::Profile::kNone);
  const std::string tail =
      "\n\nmenu exits in 7 seconds\n\nj/k, up/down: select \xe2\x80\xa2 enter: choose \xe2\x80\xa2 q, esc: quit";
  // `list` has a newline before each name, so with no names the tail follows the title's two
  // newlines directly. The literal after \x9b is split because the 1 would otherwise be read as
  // another hex digit.
  struct Case {
    std::vector<std::string> names;
    int64_t choice;
    std::string list;
  } cases[] = {
      {{}, 0, ""},
      {{"a", "b", "c"}, 2, "\n[ ] a\n[ ] b\n[x] c"},
      {{"  :%d %s:  ", "x"}, 0, "\n[x]   :%d %s:  \n[ ] x"},
      // Control characters are shown escaped, so each entry keeps one line
      // and no name can send sequences to the terminal.
      {{"a\nb\tc\rd", "e\x1b[2Jf\x7f",
        "\xc2\x9b"
        "1m\xff",
        "caf\xc3\xa9 \xe2\x80\xa2"},
       3,
       "\n[ ] a\\nb\\tc\\rd\n[ ] e\\x1b[2Jf\\x7f\n[ ] \\u009b1m\\xff\n[x] caf\xc3\xa9 \xe2\x80\xa2"},
  };
  for (const auto& c : cases) {
    host m{.tic = 7, .t = "T", .choices = c.names, .choice = c.choice};
    EXPECT_EQ(shown(m.View()), shown("T\n\n" + c.list + tail)) << "names: " << c.names.size();
  }
  host quitting{.tic = 7, .t = "T", .choices = {"a"}, .Quitting = true};
  EXPECT_EQ(quitting.View(), "leaving program...");
  // Update never sets this flag, so it is set by hand to reach the other half of View's condition.
  host chosen{.tic = 7, .t = "T", .choices = {"a"}, .chosen = true};
  EXPECT_EQ(chosen.View(), "leaving program...");
}

// Empty lines are kept, so an index into the result is a row of the view, counted from 0.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(HostView, TallListShowsAWindowAroundTheHighlight) {
  Profile none(style::Profile::kNone);
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back(std::string("n").append(std::to_string(i)));
  host m{.tic = 60, .t = "T", .choices = names};
  // Taken before any window size is known, so it lists all 20 names with the first highlighted;
  // the last check compares against it.
  const std::string full = m.View();
  // 12 rows leave 5 for names besides the title, countdown and help line.
  std::tie(m, std::ignore) = m.Update(mvu::WindowSizeMsg{80, 12});
  // Four j reach name 4, the last of the five rows. The fifth moves to 5, so the window starts at
  // 5 - 5 + 1 = 1, and the sixth makes it 2. Going up, the window stays until the highlight would
  // leave its top: at name 2 it still starts at 2, at name 1 it starts at 1.
  struct Step {
    std::string key;
    int64_t first;  // first name listed
  } steps[] = {{"", 0},  {"j", 0}, {"j", 0}, {"j", 0}, {"j", 0}, {"j", 1}, {"j", 2},
               {"k", 2}, {"k", 2}, {"k", 2}, {"k", 2}, {"k", 1}, {"k", 0}, {"k", 0}};
  for (const auto& step : steps) {
    if (!step.key.empty()) std::tie(m, std::ignore) = m.Update(key(step.key));
    std::vector<std::string> got = lines(m.View());
    // An ASSERT, since the checks below index up to row 11.
    ASSERT_EQ(got.size(), 12u) << "after " << step.key << " at " << m.choice;
    EXPECT_EQ(got[0], "T");
    EXPECT_EQ(got[3], std::string(step.first == m.choice ? "[x] n" : "[ ] n").append(std::to_string(step.first)))
        << "at " << m.choice;
    EXPECT_EQ(got[9], "menu exits in 60 seconds");
    EXPECT_EQ(got[11].substr(0, 20), "j/k, up/down: select");
  }
  // More presses than the 19 needed: the highlight stops at the last name, and five rows ending
  // there start at n15.
  for (int i = 0; i < 30; ++i) std::tie(m, std::ignore) = m.Update(key("j"));
  std::vector<std::string> got = lines(m.View());
  EXPECT_EQ(got[7], "[x] n19");
  EXPECT_EQ(got[3], "[ ] n15");
  // A shorter window still shows the highlight; a tall one the whole text.
  std::tie(m, std::ignore) = m.Update(mvu::WindowSizeMsg{80, 8});
  // Height 8 less the 7 fixed lines leaves a single row, which must be the highlighted name's.
  EXPECT_EQ(lines(m.View())[3], "[x] n19");
  for (int i = 0; i < 19; ++i) std::tie(m, std::ignore) = m.Update(key("k"));
  // 27 is the smallest height that fits everything, 7 fixed lines and 20 names. The highlight had
  // to return to the first name for the text to match.
  std::tie(m, std::ignore) = m.Update(mvu::WindowSizeMsg{80, 27});
  EXPECT_EQ(m.View(), full);
}

// A quit key, then anything before the loop ends (keys typed in the same
// burst, a tick): nothing is delivered, nothing moves, the chooser only ends.
TEST(HostUpdate, OnceQuittingOnlyEnds) {
  const std::vector<std::string> three = {"alpha", "beta", "gamma"};
  for (const char* quit : {"q", "esc", "ctrl+c"}) {
    for (const char* next : {"l", "enter", "j", "k", "tick"}) {
      SCOPED_TRACE(std::string(quit) + " then " + next);
      ResultQueue file;
      host m = start(three, &file);
      std::tie(m, std::ignore) = m.Update(key(quit));
      mvu::Cmd cmd;
      // "tick" stands for the countdown's message rather than a key. Once quitting, Update returns
      // before choicesUpdate, so even a tick leaves the count at 60.
      std::tie(m, cmd) = m.Update(std::string(next) == "tick" ? mvu::Msg(tickMsg{}) : key(next));
      EXPECT_EQ(kind(cmd), "quit");
      EXPECT_EQ(file.TryTake(), std::nullopt);
      EXPECT_TRUE(m.Quitting);
      EXPECT_EQ(m.choice, 0);
      EXPECT_EQ(m.tic, 60);
      EXPECT_EQ(m.View(), "leaving program...");
    }
  }
}

}  // namespace
}  // namespace cmd
