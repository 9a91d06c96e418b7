// The application on a real pseudo-terminal: the loop runs in a forked child
// whose terminal is a fresh pty; the test reads the bytes it draws and
// checks the terminal's modes after it ends.
#include "lib/tui/application.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/harness/pty.h"

namespace tui {
namespace {

// The terminal a loop runs on, in a child process: 40 columns by 10 rows.
harness::PtyOptions terminal(const char* term = "xterm-256color") {
  harness::PtyOptions options;
  options.rows = 10;
  options.cols = 40;
  options.env["TERM"] = term;
  return options;
}

// Draws a fixed text at the top left; throws on the key "!".
class Label : public Widget {
 public:
  explicit Label(std::string text) : text_(std::move(text)) {}
  void SetText(std::string text) { text_ = std::move(text); }
  void Draw(Canvas& canvas) override { canvas.Print(GetRect().x, GetRect().y, text_, Style{}); }
  bool HandleKey(const Key& key) override {
    if (key == Key::Rune('!')) throw std::runtime_error("key handler failed");
    keys_ += key.code == KeyCode::kRune ? static_cast<char>(key.rune) : '?';
    SetText("keys:" + keys_);
    return true;
  }

 private:
  std::string text_;
  std::string keys_;
};

// Shows "count N" at the top left and a status line below; "+" counts up,
// any other key changes nothing.
class Counter : public Widget {
 public:
  void Draw(Canvas& canvas) override {
    canvas.Print(0, 0, "count " + std::to_string(count_), Style{});
    canvas.Print(0, 2, "status line", Style{});
  }
  bool HandleKey(const Key& key) override {
    if (key == Key::Rune('+')) ++count_;
    return true;
  }

 private:
  int count_ = 1;
};

// After the first frame only what changed reaches the terminal, in the
// terminal's own strings (xterm's here): a changed digit is a move of the
// cursor and the digit, the move as short as it gets; a key that changes
// nothing writes nothing at all.
TEST(Application, OneChangedCellIsAMoveAndTheCellAndAFrameLikeTheLastWritesNothing) {
  harness::PtyProcess child(
      [] {
        Application app;
        app.SetRoot(std::make_shared<Counter>(), true);
        return app.Run().ok() ? 0 : 2;
      },
      terminal());
  ASSERT_TRUE(child.WaitFor("status line"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the first frame is out whole
  auto after = [&](const std::string& keys, const std::string& shows) {
    const size_t mark = child.Output().size();
    child.Write(keys);
    if (!shows.empty()) {
      EXPECT_TRUE(child.WaitFor(shows, 5, mark));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return child.Output().substr(mark);
  };
  // The cursor waits, hidden, after the status line: the digit two lines up
  // is addressed.
  EXPECT_EQ(after("+", "2"), "\x1b[1;7H2");
  // Now it waits after the digit: a step back.
  EXPECT_EQ(after("+", "3"), "\b3");
  EXPECT_EQ(after("=", ""), "");
  child.Write("\x03");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(child.ModesRestored());
}

// The canvas writes the styles itself, so ncurses believes the terminal
// plain: the application resets the style before ncurses gives the
// terminal back, or the shell would go on in bold.
TEST(Application, TheTerminalIsGivenBackInThePlainStyle) {
  class Bold : public Widget {
   public:
    void Draw(Canvas& canvas) override { canvas.Print(0, 0, "bold", Style{kDefaultColor, kDefaultColor, true}); }
  };
  harness::PtyProcess child(
      [] {
        Application app;
        app.SetRoot(std::make_shared<Bold>(), true);
        return app.Run().ok() ? 0 : 2;
      },
      terminal());
  ASSERT_TRUE(child.WaitFor("bold"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const size_t mark = child.Output().size();
  child.Write("\x03");
  EXPECT_EQ(child.Wait(), 0);
  const std::string end = child.Output().substr(mark);
  const size_t plain = end.find("\x1b(B\x1b[m");  // xterm's sgr0
  ASSERT_NE(plain, std::string::npos) << end;
  EXPECT_LT(plain, end.find("\x1b[?1049l")) << end;
}

TEST(Application, StopAndPostWorkFromAnotherThread) {
  harness::PtyProcess child(
      [] {
        Application app;
        auto label = std::make_shared<Label>("......");
        app.SetRoot(label, true);
        app.Stop();  // not running yet: does nothing
        std::thread other([&] {
          while (!app.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          app.Post([&] { label->SetText("posted"); });
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          app.Stop();
        });
        status::Error ran = app.Run();
        other.join();
        return ran.ok() ? 0 : 2;
      },
      terminal());
  EXPECT_TRUE(child.WaitFor("posted"));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(child.ModesRestored());
}

// A timer runs once when due; a cancelled one never runs, and one that ran
// can be cancelled to no effect.
TEST(Application, TimersRunWhenDueUnlessCancelled) {
  harness::PtyProcess child(
      [] {
        Application app;
        auto label = std::make_shared<Label>("......");
        app.SetRoot(label, true);
        std::string seen;
        const uint64_t dropped = app.After(std::chrono::milliseconds(150), [&] { seen += "dropped "; });
        const uint64_t first = app.After(std::chrono::milliseconds(20), [&] { seen += "first "; });
        app.After(std::chrono::milliseconds(60), [&] {
          app.Cancel(dropped);
          app.Cancel(first);
        });
        app.After(std::chrono::milliseconds(300), [&] {
          label->SetText("timers:" + seen + "end");
          app.After(std::chrono::milliseconds(100), [&] { app.Stop(); });
        });
        status::Error ran = app.Run();
        return ran.ok() ? 0 : 2;
      },
      terminal());
  EXPECT_TRUE(child.WaitFor("timers:first end")) << child.Output();
  EXPECT_EQ(child.Wait(), 0);
}

TEST(Application, CtrlCStopsUnlessTheCaptureTakesIt) {
  harness::PtyProcess child(
      [] {
        Application app;
        auto label = std::make_shared<Label>("ready");
        app.SetRoot(label, true);
        int seen = 0;
        app.SetInputCapture([&](const Key& key) {
          // The first Ctrl+C is taken; the second goes on and stops the loop.
          if (key.IsCtrl('c') && seen++ == 0) return true;
          return false;
        });
        return app.Run().ok() ? 0 : 2;
      },
      terminal());
  ASSERT_TRUE(child.WaitFor("ready"));
  child.Write("ab\x03");
  ASSERT_TRUE(child.WaitFor("keys:ab"));
  child.Write(
      "\x1b"
      "b");  // Alt+b arrives as one burst
  ASSERT_TRUE(child.WaitFor("keys:abb"));
  child.Write("\x03");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(child.ModesRestored());
}

TEST(Application, EscapingExceptionRestoresTheTerminalBeforeAborting) {
  harness::PtyProcess child(
      [] {
        Application app;
        app.SetRoot(std::make_shared<Label>("ready"), true);
        return app.Run().ok() ? 0 : 2;
      },
      terminal());
  ASSERT_TRUE(child.WaitFor("ready"));
  child.Write("!");
  EXPECT_EQ(child.Wait(), 128 + SIGABRT);
  EXPECT_TRUE(child.ModesRestored());
  const std::string& out = child.Output();
  size_t leave = out.rfind("\x1b[?1049l");  // back from the alternate screen
  size_t message = out.find("key handler failed");
  ASSERT_NE(leave, std::string::npos) << out;
  ASSERT_NE(message, std::string::npos) << out;
  EXPECT_LT(leave, message);
}

TEST(Application, TerminatingSignalRestoresTheTerminalFirst) {
  harness::PtyProcess child(
      [] {
        Application app;
        app.SetRoot(std::make_shared<Label>("ready"), true);
        return app.Run().ok() ? 0 : 2;
      },
      terminal());
  ASSERT_TRUE(child.WaitFor("ready"));
  kill(child.pid(), SIGTERM);
  EXPECT_EQ(child.Wait(), 128 + SIGTERM);
  EXPECT_TRUE(child.ModesRestored());
  EXPECT_NE(child.Output().rfind("\x1b[?1049l"), std::string::npos);
}

// After a stop the application couldn't see (SIGSTOP), the continue draws
// the screen whole again: the shell may have written over it meanwhile. A
// SIGCONT that was ignored when the program started is taken all the same.
TEST(Application, AContinueDrawsTheScreenWholeAlsoWhereSigcontWasIgnored) {
  harness::PtyProcess child(
      [] {
        signal(SIGCONT, SIG_IGN);
        Application app;
        app.SetRoot(std::make_shared<Label>("ready"), true);
        return app.Run().ok() ? 0 : 2;
      },
      terminal());
  ASSERT_TRUE(child.WaitFor("ready"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the first frame is out whole
  const size_t mark = child.Output().size();
  kill(child.pid(), SIGSTOP);
  kill(child.pid(), SIGCONT);
  EXPECT_TRUE(child.WaitFor("ready", 5, mark)) << child.Output().substr(mark);
  child.Write("\x03");
  EXPECT_EQ(child.Wait(), 0);
}

TEST(Application, ATerminalThatGoesAwayEndsTheLoop) {
  // With SIGHUP ignored (as under nohup) only the closed terminal tells.
  harness::PtyProcess child(
      [] {
        signal(SIGHUP, SIG_IGN);
        Application app;
        app.SetRoot(std::make_shared<Label>("ready"), true);
        status::Error ran = app.Run();
        return !ran.ok() && ran.message() == "the terminal was closed" ? 0 : 2;
      },
      terminal());
  ASSERT_TRUE(child.WaitFor("ready"));
  child.Hangup();
  EXPECT_EQ(child.Wait(), 0);
}

TEST(Application, RunFailsWithoutTouchingAnUnknownTerminal) {
  harness::PtyProcess child(
      [] {
        Application app;
        app.SetRoot(std::make_shared<Label>("ready"), true);
        status::Error ran = app.Run();
        if (ran.ok()) return 2;
        std::string line = ran.message() + "\n";
        ssize_t ignored = write(1, line.data(), line.size());
        (void)ignored;
        return 0;
      },
      terminal("nosuchterm"));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(child.Output(), "no terminal description for TERM \"nosuchterm\"\r\n");
  EXPECT_TRUE(child.ModesRestored());
}

}  // namespace
}  // namespace tui
