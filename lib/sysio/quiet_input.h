// Keeps what is typed on a terminal from showing while a program is busy
// between two screens: echo off for the guard's lifetime, the typed keys
// thrown away at its end, and the terminal put back even when a signal ends
// or stops the process meanwhile.
#pragma once

#include <termios.h>

namespace sysio {

class QuietInput {
 public:
  // Switches echo off on `fd` when it is a terminal (otherwise does
  // nothing). Until the guard ends, SIGINT, SIGTERM, SIGHUP and SIGQUIT put
  // the terminal's modes back before they take their usual effect; SIGTSTP
  // puts them back while the process is stopped, and SIGCONT (after that stop
  // or any other) switches echo off again.
  explicit QuietInput(int fd);
  // Discards what was typed meanwhile, puts echo back, and restores the
  // signals' former handling.
  ~QuietInput();
  QuietInput(const QuietInput&) = delete;
  QuietInput& operator=(const QuietInput&) = delete;

 private:
  int fd_ = -1;  // the terminal, or -1 when there is none
};

}  // namespace sysio
