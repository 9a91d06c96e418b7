// Echo off between screens, with the terminal restored on every way out.
#include "lib/sysio/quiet_input.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "lib/sysio/sysio.h"

namespace sysio {

namespace {

// The signals that end the process by default, then a stop and a continue.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];

// What the handlers need; one guard at a time per process.
int savedFd = -1;
termios savedModes;
termios quietModes;
struct sigaction savedActions[kCount];

void restoreAndRaise(int signo) {
  if (savedFd >= 0) tcsetattr(savedFd, TCSANOW, &savedModes);
  // Let the signal take the effect it had before the guard.
  for (size_t i = 0; i < kCount; ++i) {
    if (kSignals[i] == signo) sigaction(signo, &savedActions[i], nullptr);
  }
  raise(signo);
}

// SIGTSTP: the terminal as it was while the process is stopped (a shell that
// doesn't set its own modes would otherwise read without echo).
void restoreAndStop(int) {
  int savedErrno = errno;
  if (savedFd >= 0) tcsetattr(savedFd, TCSANOW, &savedModes);
  RaiseDefault(SIGTSTP);
  errno = savedErrno;
}

// SIGCONT, after that stop or any other: echo off again (a shell may have
// set its own modes meanwhile).
void quietAgain(int) {
  int savedErrno = errno;
  if (savedFd >= 0) tcsetattr(savedFd, TCSANOW, &quietModes);
  errno = savedErrno;
}

void (*handlerFor(int signo))(int) {
  if (signo == SIGTSTP) return restoreAndStop;
  if (signo == SIGCONT) return quietAgain;
  return restoreAndRaise;
}

}  // namespace

QuietInput::QuietInput(int fd) {
  termios modes;
  if (savedFd >= 0 || tcgetattr(fd, &modes) != 0) return;
  savedModes = modes;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  quietModes = modes;
  savedFd = fd;
  for (size_t i = 0; i < kCount; ++i) {
    struct sigaction now {};
    sigaction(kSignals[i], nullptr, &savedActions[i]);
    if (savedActions[i].sa_handler == SIG_IGN) continue;
    now.sa_handler = handlerFor(kSignals[i]);
    sigemptyset(&now.sa_mask);
    // System calls the stop and the continue interrupt go on where they can.
    if (kSignals[i] == SIGTSTP || kSignals[i] == SIGCONT) now.sa_flags = SA_RESTART;
    sigaction(kSignals[i], &now, nullptr);
  }
  tcsetattr(fd, TCSANOW, &modes);
  fd_ = fd;
}

QuietInput::~QuietInput() {
  if (fd_ < 0) return;
  tcflush(fd_, TCIFLUSH);
  tcsetattr(fd_, TCSANOW, &savedModes);
  for (size_t i = 0; i < kCount; ++i) {
    if (savedActions[i].sa_handler == SIG_IGN) continue;
    sigaction(kSignals[i], &savedActions[i], nullptr);
  }
  savedFd = -1;
}

}  // namespace sysio
