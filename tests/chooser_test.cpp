// The host chooser and its terminal loop on a real pseudo-terminal: the exact
// bytes drawn, the frame rate, the terminal modes, colours, and every way the
// loop can end. Driven through tests/tools/chooser.
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/profile.h"
#include "tests/harness/pty.h"
#include "tests/harness/tempdir.h"

namespace {

using namespace std::chrono_literals;

// VANTREL_TOOLS_DIR is a macro that has to be defined when this is compiled. The other strings
// here are compared byte for byte with what the tool draws, so a change of wording on either side
// fails most of the tests below.
const std::string kTool = std::string(VANTREL_TOOLS_DIR) + "/chooser";
const std::string kTitle = "choose db to load, \"l\" or enter will load your choice";
// The escaped bytes are the UTF-8 form of a bullet: three bytes in the output, but one cell on the
// screen, which matters where lines are cut to a width.
const std::string kHelp = "j/k, up/down: select \xe2\x80\xa2 enter: choose \xe2\x80\xa2 q, esc: quit";
// The terminal sequences that hide and show the cursor. The tests also use them as marks: the
// first tells that the loop has taken over the terminal, the last that it has let go.
const std::string kHide = "\x1b[?25l";
const std::string kShow = "\x1b[?25h";

// The bytes of one redraw: back to the first line of a previous frame of
// `previous` lines, then each line cleared to its end, joined by CR LF.
std::string redraw(const std::vector<std::string>& lines, size_t previous) {
  // The cursor is taken to rest on the last line of the previous frame, so the way back is one
  // line less than its height: 9 lines give ESC[8A. With 0 or 1 previous lines the carriage return
  // alone is enough, and no movement is expected.
  std::string out = "\r";
  if (previous > 1) out += "\x1b[" + std::to_string(previous - 1) + "A";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += lines[i] + "\x1b[K";
  }
  return out;
}

// The frame has seven fixed lines around the names, so two names make 9 lines, the number passed
// to redraw() as `previous` in the tests below. Tests run with --frozen expect the countdown to
// stay at the default 60.
std::vector<std::string> listFrame(const std::vector<std::string>& entries, int tic = 60) {
  std::vector<std::string> lines = {kTitle, "", ""};
  lines.insert(lines.end(), entries.begin(), entries.end());
  lines.insert(lines.end(), {"", "menu exits in " + std::to_string(tic) + " seconds", "", kHelp});
  return lines;
}

// Runs a program that leaves the terminal modes alone and reads them after it has ended, which
// gives the modes of an untouched terminal. Tests compare these with the modes left behind by the
// chooser.
termios baseline() {
  harness::PtyProcess p({"/bin/true"});
  p.Wait();
  termios t = p.Attributes();
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), tcflag_t(ECHO | ICANON | ISIG)) << "a fresh terminal is cooked";
  return t;
}

// Compares member by member, since a memcmp of the whole struct would also compare any padding.
// The c_cc array counts too: it holds VMIN and VTIME, which raw mode commonly changes.
void expectSameModes(const termios& got, const termios& want) {
  EXPECT_EQ(got.c_iflag, want.c_iflag);
  EXPECT_EQ(got.c_oflag, want.c_oflag);
  EXPECT_EQ(got.c_lflag, want.c_lflag);
  EXPECT_EQ(got.c_cflag, want.c_cflag);
  EXPECT_EQ(0, std::memcmp(got.c_cc, want.c_cc, sizeof got.c_cc));
}

TEST(ChooserOnPty, DrawsInPlaceAndDeliversTheHighlightedName) {
  harness::PtyProcess p({kTool, "--frozen", "alpha", "beta"});
  ASSERT_TRUE(p.WaitFor(kHelp));
  p.Write("j");
  // Enter waits until the second frame has been seen. Sent together with "j", it could end the
  // loop before that frame was drawn, and the exact comparison below would fail.
  ASSERT_TRUE(p.WaitFor("[x] beta"));
  p.Write("\r");
  EXPECT_EQ(p.Wait(), 0);
  // The whole output in order: cursor hidden, first frame with nothing to go back over, second
  // frame over the 9 lines of the first, then a new line and the cursor shown before the tool
  // reports its result.
  std::string want = kHide + redraw(listFrame({"[x] alpha", "[ ] beta"}), 0) +
                     redraw(listFrame({"[ ] alpha", "[x] beta"}), 9) + "\r\n" + kShow +
                     "delivered: [beta]\r\nended: ok\r\n";
  EXPECT_EQ(harness::Visible(p.Output()), harness::Visible(want));
}

TEST(ChooserOnPty, QuitLeavesOneLineAndErasesTheRestOfTheFrame) {
  harness::PtyProcess p({kTool, "--frozen", "alpha", "beta"});
  ASSERT_TRUE(p.WaitFor(kHelp));
  p.Write("q");
  EXPECT_EQ(p.Wait(), 0);
  std::string erase;
  for (int i = 0; i < 8; ++i) erase += "\r\n\x1b[2K";
  std::string want = kHide + redraw(listFrame({"[x] alpha", "[ ] beta"}), 0) + redraw({"leaving program..."}, 9) +
                     erase + "\x1b[8A" + "\r\n" + kShow + "delivered: none\r\nended: ok\r\n";
  EXPECT_EQ(harness::Visible(p.Output()), harness::Visible(want));
}

TEST(ChooserOnPty, RedrawsOnlyWhenTheTextChanges) {
  harness::PtyProcess p({kTool, "--frozen", "alpha", "beta"});
  ASSERT_TRUE(p.WaitFor(kHelp));
  std::this_thread::sleep_for(100ms);
  size_t first = p.Output().size();
  // Keys that change nothing: unknown letters, capitals, Alt, up at the top.
  p.Write("xQJ\x1bq\x1b[A");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(harness::Visible(p.Output().substr(first)), "");
  p.Write("j");
  ASSERT_TRUE(p.WaitFor("[x] beta", 5, first));
  p.Write("\x1b[B");  // already on the last name
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(harness::Visible(p.Output().substr(first)),
            harness::Visible(redraw(listFrame({"[ ] alpha", "[x] beta"}), 9)));
  p.Write("\x03");
  EXPECT_EQ(p.Wait(), 0);
}

TEST(ChooserOnPty, CutsLinesAtTheWidthAfterAWindowChange) {
  harness::PtyProcess p({kTool, "--frozen", "alpha", "beta"});
  ASSERT_TRUE(p.WaitFor(kHelp));
  std::this_thread::sleep_for(100ms);
  size_t first = p.Output().size();
  p.Resize(24, 20);
  ASSERT_TRUE(p.WaitFor("\r\nj/k, up/down: select", 5, first));
  std::this_thread::sleep_for(200ms);
  // Full-width lines are not cleared: clearing there could erase their last
  // cell. The help line's bullet takes one cell.
  std::string want =
      "\r\x1b[8A"
      "choose db to load, \""
      "\r\n\x1b[K\r\n\x1b[K\r\n[x] alpha\x1b[K\r\n[ ] beta\x1b[K"
      "\r\n\x1b[K\r\nmenu exits in 60 sec"
      "\r\n\x1b[K\r\nj/k, up/down: select";
  EXPECT_EQ(harness::Visible(p.Output().substr(first)), harness::Visible(want));
  // A window shorter than the frame keeps the frame's last lines, and only
  // that many lines of the previous frame are gone back over.
  size_t second = p.Output().size();
  p.Resize(4, 20);
  ASSERT_TRUE(p.WaitFor("\r\nj/k, up/down: select", 5, second));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(harness::Visible(p.Output().substr(second)),
            harness::Visible("\r\x1b[3A\x1b[K\r\nmenu exits in 60 sec\r\n\x1b[K\r\nj/k, up/down: select"));
  p.Write("q");
  EXPECT_EQ(p.Wait(), 0);
}

TEST(ChooserOnPty, CountdownShowsOneThenZeroThenLeaves) {
  harness::PtyProcess p({kTool, "--tic=1", "alpha"});
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(p.WaitFor("menu exits in 1 seconds"));
  ASSERT_TRUE(p.WaitFor("menu exits in 0 seconds", 5));
  ASSERT_TRUE(p.WaitFor("leaving program...", 5));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(p.Wait(), 0);
  // Two steps of a second each, from 1 to 0 and from 0 to leaving, make about 2 s. The clock
  // starts after the process does, so slightly less may be measured; the upper bound leaves room
  // for a slow machine.
  EXPECT_GE(took, 1800ms);
  EXPECT_LT(took, 4s);
  EXPECT_NE(p.Output().find("delivered: none\r\nended: ok"), std::string::npos);
}

TEST(LoopOnPty, DrawsAtMostSixtyFramesASecond) {
  auto start = std::chrono::steady_clock::now();
  harness::PtyProcess p({kTool, "--flood"});
  ASSERT_EQ(p.Wait(15), 0);
  std::chrono::duration<double> lived = std::chrono::steady_clock::now() - start;
  std::string out = p.Output();
  int frames = 0;
  for (size_t at = out.find("\rcount "); at != std::string::npos; at = out.find("\rcount ", at + 1)) ++frames;
  // About one second of a counter changing every millisecond or so. The
  // bound follows the process's whole life, so a slow machine can't fail it.
  EXPECT_LE(frames, static_cast<int>(lived.count() * 60) + 2)
      << lived.count() << " s: " << harness::Visible(out.substr(0, 400));
  EXPECT_GE(frames, 20);
  // The last frame drawn is the last count.
  size_t last = out.rfind("\rcount ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_NE(out.find("\x1b[K\r\n" + kShow, last), std::string::npos);
}

// A slow link (ssh) can part a key's sequence after its ESC: the rest that
// comes soon after still makes it the arrow key, not Escape (which quits)
// and "[B". An Escape typed alone still quits at once.
TEST(ChooserOnPty, AnArrowKeyPartedAfterItsEscIsStillTheKey) {
  for (auto gap : {0ms, 10ms, 20ms}) {
    SCOPED_TRACE("gap " + std::to_string(gap.count()) + " ms");
    harness::PtyProcess p({kTool, "--frozen", "alpha", "beta"});
    ASSERT_TRUE(p.WaitFor(kHelp));
    p.Write("\x1b");
    std::this_thread::sleep_for(gap);
    p.Write("[B");
    EXPECT_TRUE(p.WaitFor("[x] beta")) << harness::Visible(p.Output());
    EXPECT_EQ(p.Output().find("leaving program..."), std::string::npos) << harness::Visible(p.Output());
    p.Write("\r");
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_NE(p.Output().find("delivered: [beta]"), std::string::npos) << harness::Visible(p.Output());
  }
  harness::PtyProcess p({kTool, "--frozen", "alpha", "beta"});
  ASSERT_TRUE(p.WaitFor(kHelp));
  auto typed = std::chrono::steady_clock::now();
  p.Write("\x1b");
  ASSERT_TRUE(p.WaitFor("leaving program..."));
  EXPECT_LT(std::chrono::steady_clock::now() - typed, 500ms);
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_NE(p.Output().find("delivered: none"), std::string::npos) << harness::Visible(p.Output());
}

TEST(ChooserOnPty, RunsInRawModeWithoutSignalKeys) {
  harness::PtyProcess p({kTool, "--frozen", "alpha"});
  ASSERT_TRUE(p.WaitFor(kHelp));
  termios t = p.Attributes();
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  // With output processing off, a line feed no longer returns to the first column, which is why
  // frames join their lines with CR LF themselves.
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
  p.Write("\x03");  // Ctrl+C arrives as a key, not as SIGINT
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_NE(p.Output().find("leaving program..."), std::string::npos);
}

// Every way out restores the terminal's modes and shows the cursor again.
TEST(ChooserOnPty, EveryWayOutRestoresTheTerminal) {
  const termios before = baseline();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string keys;  // typed after the first frame ("" : none)
    int signal;        // sent after the first frame (0: none)
    int status;
    std::string message;
  } cases[] = {
      {"enter", {"a", "b"}, "\r", 0, 0, "delivered: [a]\r\nended: ok"},
      {"l", {"a", "b"}, "jl", 0, 0, "delivered: [b]\r\nended: ok"},
      {"second delivery dropped", {"a", "b", "c"}, "\rj\r", 0, 0, "delivered: [a]\r\nended: ok"},
      {"enter with no names goes on", {}, "\r\rq", 0, 0, "delivered: none\r\nended: ok"},
      {"q", {"a"}, "q", 0, 0, "delivered: none\r\nended: ok"},
      {"esc", {"a"}, "\x1b", 0, 0, "delivered: none\r\nended: ok"},
      {"ctrl+c", {"a"}, "\x03", 0, 0, "delivered: none\r\nended: ok"},
      {"countdown", {"--tic=0", "a"}, "", 0, 0, "delivered: none\r\nended: ok"},
      {"invalid UTF-8", {"a"}, "\xff", 0, 1, "ended: error: reading standard input: the input is not valid UTF-8"},
      {"failure in update", {"--throw=update", "a"}, "j!", 0, 0, "caught failure: boom in update\r\n"},
      {"failure in view", {"--throw=view", "a"}, "", 0, 0, "caught failure: boom in view\r\n"},
      {"SIGTERM", {"a"}, "", SIGTERM, 128 + SIGTERM, ""},
      {"SIGHUP", {"a"}, "", SIGHUP, 128 + SIGHUP, ""},
      {"SIGINT", {"a"}, "", SIGINT, 128 + SIGINT, ""},
  };
  // Each case gets its own process and terminal, so modes left behind by one can't affect the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    harness::PtyProcess p(argv);
    ASSERT_TRUE(p.WaitFor(kHide));
    // A view that throws never produces a frame, so waiting for the help line would fail there. In
    // the other cases the wait makes sure that keys and signals meet a running loop.
    if (c.name != "failure in view") {
      ASSERT_TRUE(p.WaitFor("q, esc: quit"));
    }
    if (!c.keys.empty()) p.Write(c.keys);
    if (c.signal != 0) p.Signal(c.signal);
    // A signal is expected to give 128 plus its number, 143 for SIGTERM. SIGINT sent from outside
    // thus gives 130, while Ctrl+C typed as a key quits normally with 0.
    EXPECT_EQ(p.Wait(), c.status);
    std::string out = p.Output();
    // The signal cases have an empty message, which is found in any output; their checks are the
    // status, the cursor and the modes.
    EXPECT_NE(out.find(c.message), std::string::npos) << harness::Visible(out);
    size_t shownAt = out.rfind(kShow);
    ASSERT_NE(shownAt, std::string::npos) << harness::Visible(out);
    // Compares the last of each, so the cursor must end up shown however often it was hidden
    // before.
    EXPECT_GT(shownAt, out.rfind(kHide));
    expectSameModes(p.Attributes(), before);
  }
}

TEST(ChooserOnPty, FailureInInitIsCaughtBeforeAnythingIsDrawn) {
  const termios before = baseline();
  harness::PtyProcess p({kTool, "--throw=init", "a"});
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(harness::Visible(p.Output()),
            harness::Visible(kHide + kShow + "caught failure: boom in init\r\ndelivered: none\r\nended: ok\r\n"));
  expectSameModes(p.Attributes(), before);
}

TEST(ChooserOnPty, StandardInputAtItsEndIsAnError) {
  const termios before = baseline();
  harness::PtyOptions options;
  options.stdinTty = false;  // /dev/null
  harness::PtyProcess p({kTool, "a"}, options);
  EXPECT_EQ(p.Wait(), 1);
  std::string out = p.Output();
  EXPECT_NE(out.find("ended: error: reading standard input: end of input"), std::string::npos) << harness::Visible(out);
  // The cursor was hidden first, so the loop had started before the end of input was noticed.
  // Whether a frame was drawn in between is left open.
  EXPECT_EQ(out.find(kHide), 0u) << harness::Visible(out);
  EXPECT_NE(out.find(kShow), std::string::npos) << harness::Visible(out);
  expectSameModes(p.Attributes(), before);
}

TEST(ChooserOnPty, ClosedStandardInputIsAnErrorAndNothingIsDrawn) {
  const termios before = baseline();
  // The shell closes descriptor 0 and then replaces itself with the tool, so the status from
  // Wait() is the tool's own. kTool becomes $0 and "a" becomes $@. Unlike input at its end, this
  // must fail before even the cursor is hidden.
  harness::PtyProcess p({"/bin/sh", "-c", "exec \"$0\" \"$@\" <&-", kTool, "a"});
  EXPECT_EQ(p.Wait(), 1);
  EXPECT_EQ(harness::Visible(p.Output()),
            harness::Visible("delivered: none\r\nended: error: reading standard input: bad file descriptor\r\n"));
  expectSameModes(p.Attributes(), before);
}

TEST(ChooserOnPty, ShortTerminalShowsAWindowOfTheNamesFromTheFirstFrame) {
  harness::PtyOptions options;
  // Seven of the 12 rows go to the fixed lines, which leaves five for names: n1 to n5 of the 20.
  options.rows = 12;
  std::vector<std::string> argv = {kTool, "--frozen"};
  for (int i = 1; i <= 20; ++i) argv.push_back(std::string("n").append(std::to_string(i)));
  harness::PtyProcess p(argv, options);
  ASSERT_TRUE(p.WaitFor(kHelp));
  p.Write("q");
  EXPECT_EQ(p.Wait(), 0);
  // The closing carriage return is the start of the next redraw, caused by "q". It proves that the
  // first frame ends here and has no further lines.
  std::string first = kHide + redraw(listFrame({"[x] n1", "[ ] n2", "[ ] n3", "[ ] n4", "[ ] n5"}), 0) + "\r";
  EXPECT_EQ(harness::Visible(p.Output().substr(0, first.size())), harness::Visible(first));
}

TEST(ChooserOnPty, StandardOutputNotATerminalIsAnErrorAndGetsNothing) {
  const termios before = baseline();
  harness::TempDir dir;
  harness::PtyOptions options;
  options.stdoutTty = false;
  options.stdoutFile = dir / "out";
  options.env["TERM"] = "xterm-256color";
  harness::PtyProcess p({kTool, "a"}, options);
  EXPECT_EQ(p.Wait(), 1);
  // Not even the sequence that hides the cursor may reach the file. The error is looked for on the
  // terminal, to which standard error is still connected.
  EXPECT_EQ(harness::ReadFile(dir / "out"), "");
  EXPECT_NE(p.Output().find("ended: error: cannot read the size of standard output: "), std::string::npos)
      << harness::Visible(p.Output());
  expectSameModes(p.Attributes(), before);
}

TEST(ChooserOnPty, NoTerminalAtAllIsReportedAndEndsWithoutAName) {
  harness::TempDir dir;
  harness::PtyOptions options;
  options.stdinTty = options.stdoutTty = options.stderrTty = false;
  options.stdoutFile = dir / "out";
  options.stderrFile = dir / "err";
  harness::PtyProcess p({kTool, "a"}, options);
  EXPECT_EQ(p.Wait(), 0);
  // The failure to start goes to standard output and the result to standard error, with status 0.
  // Lines end in a plain LF here, as no terminal turns it into CR LF.
  EXPECT_EQ(harness::ReadFile(dir / "out"),
            "cannot start: none of standard input, standard output and standard error is a terminal\n");
  EXPECT_EQ(harness::ReadFile(dir / "err"), "delivered: none\nended: ok\n");
}

TEST(ChooserOnPty, ColoursFollowTermAndColorterm) {
  const std::string bullet = " \xe2\x80\xa2 ";
  struct Case {
    std::optional<std::string> term, colorterm;
    std::string help, count, entry;  // expected pieces; empty: no colour at all
  } cases[] = {
      {"xterm", std::nullopt, "", "", ""},
      {"xterm-color", std::nullopt,
       "\x1b[90mj/k, up/down: select\x1b[0m\x1b[30m" + bullet + "\x1b[0m\x1b[90menter: choose", "\x1b[96m60\x1b[0m",
       "\x1b[35m[x] alpha\x1b[0m"},
      {"xterm-256color", std::nullopt,
       "\x1b[38;5;241mj/k, up/down: select\x1b[0m\x1b[38;5;236m" + bullet + "\x1b[0m\x1b[38;5;241menter: choose",
       "\x1b[38;5;79m60\x1b[0m", "\x1b[38;5;212m[x] alpha\x1b[0m"},
      {"xterm", "truecolor", "\x1b[38;5;241mj/k, up/down: select\x1b[0m", "\x1b[38;5;79m60\x1b[0m",
       "\x1b[38;5;212m[x] alpha\x1b[0m"},
      {"screen-bce", "24bit", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("TERM=" + c.term.value_or("") + " COLORTERM=" + c.colorterm.value_or(""));
    harness::PtyOptions options;
    options.env["TERM"] = c.term;
    options.env["COLORTERM"] = c.colorterm;
    harness::PtyProcess p({kTool, "--frozen", "alpha", "beta"}, options);
    ASSERT_TRUE(p.WaitFor("quit"));
    std::this_thread::sleep_for(50ms);
    p.Write("q");
    EXPECT_EQ(p.Wait(), 0);
    std::string out = p.Output();
    if (c.help.empty()) {
      for (const char* sgr : {"\x1b[0m", "\x1b[3", "\x1b[9", "38;5"}) {
        EXPECT_EQ(out.find(sgr), std::string::npos) << harness::Visible(sgr) << " in " << harness::Visible(out);
      }
      EXPECT_NE(out.find(kHelp), std::string::npos) << harness::Visible(out);
    } else {
      EXPECT_NE(out.find(c.help), std::string::npos) << harness::Visible(out);
      EXPECT_NE(out.find("menu exits in " + c.count + " seconds"), std::string::npos) << harness::Visible(out);
      EXPECT_NE(out.find(c.entry + "\x1b[K"), std::string::npos) << harness::Visible(out);
    }
  }
}

}  // namespace
