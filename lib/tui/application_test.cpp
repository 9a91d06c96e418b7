// The application on a real pseudo-terminal: the loop runs in a forked child
// whose terminal is a fresh pty; the test reads the bytes it draws and
// checks the terminal's modes after it ends.
#include "lib/tui/application.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace tui {
namespace {

// A child process running `body` with a pseudo-terminal as its standard
// streams; its exit status is body's return value.
class PtyChild {
 public:
  explicit PtyChild(const std::function<int()>& body, const char* term = "xterm-256color") {
    winsize ws{};
    ws.ws_row = 10;
    ws.ws_col = 40;
    int slave = -1;
    EXPECT_EQ(openpty(&master_, &slave, nullptr, nullptr, &ws), 0);
    tcgetattr(slave, &before_);  // before the child can change anything
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      login_tty(slave);
      setenv("TERM", term, 1);
      // An exception that escapes `body` ends in std::terminate, as it would
      // in a program that doesn't catch it.
      auto run = [&]() noexcept { return body(); };
      std::_Exit(run());
    }
    EXPECT_GT(pid_, 0);
    close(slave);
  }
  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Reads output until it contains `needle` or a few seconds pass.
  bool WaitFor(const std::string& needle) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (output_.find(needle) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      readSome(50);
    }
    return true;
  }

  // Closes the terminal, as when the terminal emulator goes away.
  void Hangup() {
    close(master_);
    master_ = -1;
  }

  void Type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  // The child's exit status (128 + signal for a signal), reading its output
  // meanwhile.
  int Wait() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      readSome(20);
    }
    reaped_ = true;
    while (master_ >= 0 && readSome(0)) {
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }

  // The terminal's modes now, compared with those before the child ran.
  bool ModesRestored() {
    termios now{};
    tcgetattr(master_, &now);
    return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag && now.c_lflag == before_.c_lflag &&
           now.c_cflag == before_.c_cflag;
  }

  const std::string& Output() const { return output_; }
  pid_t pid() const { return pid_; }

 private:
  bool readSome(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) return false;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  termios before_{};
  std::string output_;
};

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

TEST(Application, StopAndPostWorkFromAnotherThread) {
  PtyChild child([] {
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
  });
  EXPECT_TRUE(child.WaitFor("posted"));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(child.ModesRestored());
}

TEST(Application, KeysGoToTheRootAndCtrlCStops) {
  PtyChild child([] {
    Application app;
    auto label = std::make_shared<Label>("ready");
    app.SetRoot(label, true);
    return app.Run().ok() ? 0 : 2;
  });
  ASSERT_TRUE(child.WaitFor("ready"));
  child.Type("ab");
  ASSERT_TRUE(child.WaitFor("keys:ab"));
  child.Type("\x1b" "b");  // Alt+b arrives as one burst
  ASSERT_TRUE(child.WaitFor("keys:abb"));
  child.Type("\x03");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(child.ModesRestored());
}

TEST(Application, EscapingExceptionRestoresTheTerminalBeforeAborting) {
  PtyChild child([] {
    Application app;
    app.SetRoot(std::make_shared<Label>("ready"), true);
    return app.Run().ok() ? 0 : 2;
  });
  ASSERT_TRUE(child.WaitFor("ready"));
  child.Type("!");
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
  PtyChild child([] {
    Application app;
    app.SetRoot(std::make_shared<Label>("ready"), true);
    return app.Run().ok() ? 0 : 2;
  });
  ASSERT_TRUE(child.WaitFor("ready"));
  kill(child.pid(), SIGTERM);
  EXPECT_EQ(child.Wait(), 128 + SIGTERM);
  EXPECT_TRUE(child.ModesRestored());
  EXPECT_NE(child.Output().rfind("\x1b[?1049l"), std::string::npos);
}

TEST(Application, ATerminalThatGoesAwayEndsTheLoop) {
  // With SIGHUP ignored (as under nohup) only the closed terminal tells.
  PtyChild child([] {
    signal(SIGHUP, SIG_IGN);
    Application app;
    app.SetRoot(std::make_shared<Label>("ready"), true);
    status::Error ran = app.Run();
    return !ran.ok() && ran.message() == "the terminal was closed" ? 0 : 2;
  });
  ASSERT_TRUE(child.WaitFor("ready"));
  child.Hangup();
  EXPECT_EQ(child.Wait(), 0);
}

TEST(Application, RunFailsWithoutTouchingAnUnknownTerminal) {
  PtyChild child(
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
      "nosuchterm");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(child.Output(), "no terminal description for TERM \"nosuchterm\"\r\n");
  EXPECT_TRUE(child.ModesRestored());
}

}  // namespace
}  // namespace tui
