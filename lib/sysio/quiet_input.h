// Keeps what is typed on a terminal from showing while a program is busy
// between two screens: echo off for the guard's lifetime, the typed keys
// thrown away at its end, and the terminal put back even when a signal ends
// or stops the process meanwhile.
#pragma once

#include <termios.h>

#include <thread>

#include "lib/sysio/sysio.h"
#include "lib/sysio/terminal_guard.h"

namespace sysio {

class QuietInput {
 public:
  // Switches echo off on `fd` when it is a terminal (otherwise, or when the
  // signals can't be taken, does nothing). Until the guard ends, SIGINT,
  // SIGTERM, SIGHUP and SIGQUIT put the terminal's modes back and discard
  // what was typed before they take their usual effect; SIGTSTP puts them
  // back while the process is stopped, and SIGCONT (after that stop or any
  // other) switches echo off again. A thread of the guard's own does that
  // work, so the caller's thread is free to wait on something else.
  explicit QuietInput(int fd);
  // Discards what was typed meanwhile, puts echo back, and restores the
  // signals' former handling; a signal among them that came meanwhile then
  // takes its effect.
  ~QuietInput();
  QuietInput(const QuietInput&) = delete;
  QuietInput& operator=(const QuietInput&) = delete;

 private:
  // The guard's thread: hands the signals that come to the guard until the
  // end is asked for through `stop_`.
  void watch();
  void setModes(const termios& modes) const;

  int fd_ = -1;  // the terminal, or -1 when there is none
  termios saved_{};
  termios quiet_{};
  TerminalGuard guard_;
  Pipe stop_;
  std::thread thread_;
};

}  // namespace sysio
