// A child process on a pseudo-terminal, for tests that need the exact bytes a
// program writes to its terminal, or its terminal modes.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <termios.h>

#include "tests/harness/process.h"

namespace harness {

struct PtyOptions {
  // Applied to a clean environment for a program, to the test's own for a
  // function (TERM=xterm is set unless changed).
  EnvChanges env;
  int rows = 24;
  int cols = 80;
  // Which standard streams are the terminal. Standard input that is not reads
  // /dev/null; an output stream that is not goes to the file named below, or
  // to /dev/null when that is empty. When none is, the child has no
  // controlling terminal either.
  bool stdinTty = true;
  bool stdoutTty = true;
  bool stderrTty = true;
  std::string stdoutFile;
  std::string stderrFile;
  std::string cwd;
};

class PtyProcess {
 public:
  // Starts argv on a new pseudo-terminal; fails the current test when it can't.
  explicit PtyProcess(const std::vector<std::string>& argv, const PtyOptions& options = {});
  // Runs `body` in a forked child on a new pseudo-terminal, for tests of code
  // that owns a terminal; the child's exit status is body's return value. An
  // exception that escapes `body` ends the child through std::terminate, as
  // in a program that doesn't catch it.
  explicit PtyProcess(const std::function<int()>& body, const PtyOptions& options = {});
  ~PtyProcess();  // kills the child if it still runs
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Writes bytes to the terminal, as if typed.
  void Write(const std::string& bytes);

  // Everything the child wrote to the terminal so far.
  std::string Output() const;

  // Waits until Output() contains `needle` (searching from byte `from`);
  // returns false on timeout.
  bool WaitFor(const std::string& needle, double timeoutSeconds = 5, size_t from = 0);

  // Changes the terminal's size; the child gets SIGWINCH.
  void Resize(int rows, int cols);

  // The terminal's current modes (as the child has set them).
  termios Attributes() const;

  // Whether the terminal's input, output, control and local modes are those
  // it had before the child started.
  bool ModesRestored() const;

  // Closes the terminal, as when the terminal emulator goes away: the child's
  // reads of it end. Output() keeps what was read before.
  void Hangup();

  // Waits for the child to end, and for what it wrote to be read: its exit
  // status, 128 + signal, or -1 on timeout.
  int Wait(double timeoutSeconds = 10);

  void Signal(int signo);

 private:
  // Forks a child on a new terminal; the child sets up its streams and runs
  // `child`, which doesn't return.
  void start(const PtyOptions& options, const std::function<void()>& child);
  void readLoop();
  void stopReader();

  pid_t pid_ = -1;
  int master_ = -1;
  int exitStatus_ = -1;
  bool reaped_ = false;
  termios initial_{};
  mutable std::mutex mu_;
  std::string output_;
  bool stop_ = false;  // the reader is asked to end
  bool eof_ = false;   // the reader saw the terminal's end
  std::thread reader_;
};

// The modes of the terminal that process `pid` reads on its standard
// input; nothing when that can't be found out.
std::optional<termios> TerminalModesOf(int pid);

}  // namespace harness
