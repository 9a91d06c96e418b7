// Echo off between screens, with the terminal restored on every way out.
#include "lib/sysio/quiet_input.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

namespace sysio {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the handler needs; one guard at a time per process.
int saved_fd = -1;
termios saved_modes;
struct sigaction saved_actions[sizeof kSignals / sizeof kSignals[0]];

void restoreAndRaise(int signo) {
  if (saved_fd >= 0) tcsetattr(saved_fd, TCSANOW, &saved_modes);
  // Let the signal take the effect it had before the guard.
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    if (kSignals[i] == signo) sigaction(signo, &saved_actions[i], nullptr);
  }
  raise(signo);
}

}  // namespace

QuietInput::QuietInput(int fd) {
  termios modes;
  if (saved_fd >= 0 || tcgetattr(fd, &modes) != 0) return;
  saved_modes = modes;
  saved_fd = fd;
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    struct sigaction now {};
    sigaction(kSignals[i], nullptr, &saved_actions[i]);
    if (saved_actions[i].sa_handler == SIG_IGN) continue;
    now.sa_handler = restoreAndRaise;
    sigemptyset(&now.sa_mask);
    sigaction(kSignals[i], &now, nullptr);
  }
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  tcsetattr(fd, TCSANOW, &modes);
  fd_ = fd;
}

QuietInput::~QuietInput() {
  if (fd_ < 0) return;
  tcflush(fd_, TCIFLUSH);
  tcsetattr(fd_, TCSANOW, &saved_modes);
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    if (saved_actions[i].sa_handler == SIG_IGN) continue;
    sigaction(kSignals[i], &saved_actions[i], nullptr);
  }
  saved_fd = -1;
}

}  // namespace sysio
