// A program run inside a real terminal emulator (tmux, on a private server),
// driven by keys and read back as the screen a user would see.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/harness/process.h"
#include "tests/harness/tempdir.h"

namespace harness {

struct TmuxOptions {
  int cols = 100;
  int rows = 30;
  std::string term = "tmux-256color";  // the TERM the program sees
  EnvChanges env;                      // set in the program's environment
  std::string cwd;
};

class Tmux {
 public:
  // Starts `command` (a shell command line, run by sh -c) in a new tmux
  // session. The terminal modes are saved with `stty -g` before and after the
  // command, and its exit status is kept; the pane stays open afterwards so
  // the last screen can still be read.
  explicit Tmux(const std::string& command, const TmuxOptions& options = {});
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Sends tmux key names ("Tab", "BTab", "Enter", "Escape", "C-c", "Left", "M-b", ...).
  void Keys(const std::vector<std::string>& keys);
  // Types text literally.
  void Type(const std::string& text);

  // The visible screen as text, one line per row (trailing blanks trimmed);
  // with `escapes`, including the colour and attribute sequences.
  std::string Capture(bool escapes = false);

  // Waits until the screen contains `text`; returns false on timeout.
  bool WaitFor(const std::string& text, double timeoutSeconds = 5);

  // Waits for the command to end and returns its exit status (nullopt on timeout).
  std::optional<int> WaitExit(double timeoutSeconds = 10);

  // The terminal modes before the command started and after it ended
  // (`stty -g` output); the second is empty until the command has ended.
  std::string SttyBefore();
  std::string SttyAfter();

  void Resize(int cols, int rows);

  // Sets an option of the tmux server ("set-clipboard", "on": programs may
  // set tmux's paste buffer with the clipboard escape, OSC 52).
  void SetServerOption(const std::string& name, const std::string& value);
  // The newest paste buffer, byte for byte; empty when there is none.
  std::string PasteBuffer();

  // The pid of the command's shell wrapper's child (the program), when known.
  std::optional<int> ProgramPid();

  const TempDir& dir() const { return dir_; }

 private:
  std::string tmux(const std::vector<std::string>& args);

  TempDir dir_;
  std::string socket_;
};

// Options for a program run with HOME at `home`, on a terminal of `cols`
// columns and `rows` lines.
TmuxOptions InHome(const std::string& home, int cols = 100, int rows = 40);

// The lines of a screen as Capture gives it.
std::vector<std::string> Lines(const std::string& screen);

}  // namespace harness
