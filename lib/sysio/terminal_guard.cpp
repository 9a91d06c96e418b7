// The terminal guard: the signals redirected into its pipe, and the stops,
// continues and endings they ask for, handled outside the handlers.
#include "lib/sysio/terminal_guard.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

namespace sysio {

namespace {

// The signals that end the process by default and that are meant for it
// from outside (a kill, a hangup, the terminal's interrupt and quit keys).
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

bool isEnding(int signo) {
  return std::find(std::begin(kEndingSignals), std::end(kEndingSignals), signo) != std::end(kEndingSignals);
}

// Set while a guard is installed.
std::atomic<bool> gInstalled{false};

std::string signalName(int signo) {
  const char* name = strsignal(signo);
  return name != nullptr ? name : "signal " + std::to_string(signo);
}

}  // namespace

TerminalGuard::~TerminalGuard() {
  // A caller that cares how an ending signal ended has called Release
  // itself; here only the handling and the terminal are put right.
  (void)Release();
}

status::Error TerminalGuard::Install(int fd, const std::vector<int>& others) {
  if (installed_ || released_) return status::Error::Fail("the terminal guard was installed before");
  bool expected = false;
  if (!gInstalled.compare_exchange_strong(expected, true)) {
    return status::Error::Fail("another terminal guard is installed");
  }
  pipe_.emplace();
  if (int err = pipe_->Open(); err != 0) {
    pipe_.reset();
    gInstalled.store(false);
    return status::Error::Fail("cannot make the signal pipe: " + status::ErrnoText(err));
  }
  redirect_.emplace(pipe_->WriteEnd());
  struct Wanted {
    int signo;
    bool keepIgnored;
  };
  std::vector<Wanted> all;
  for (int signo : kEndingSignals) all.push_back({signo, true});
  all.push_back({SIGTSTP, true});
  // A continue always takes the terminal again: left ignored, a screen
  // would stay as a stop it couldn't see left it.
  all.push_back({SIGCONT, false});
  for (int signo : others) all.push_back({signo, false});
  for (const Wanted& w : all) {
    if (!redirect_->Add(w.signo, w.keepIgnored)) {
      const int err = errno;
      redirect_.reset();  // puts back what was taken so far
      pipe_.reset();
      gInstalled.store(false);
      return status::Error::Fail("cannot take " + signalName(w.signo) + ": " + status::ErrnoText(err));
    }
  }
  fd_ = fd;
  installed_ = true;
  return {};
}

int TerminalGuard::WakeFd() const { return pipe_ ? pipe_->ReadEnd() : -1; }

void TerminalGuard::drain(bool& stop, bool& resume, std::vector<int>& others) {
  unsigned char bytes[64];
  ssize_t n;
  // The pipe doesn't block: a read ends with EAGAIN once it is empty (or,
  // should it fail otherwise, with what it got so far; a later signal wakes
  // the reader again).
  while ((n = ::read(pipe_->ReadEnd(), bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR)) {
    for (ssize_t i = 0; i < n; ++i) {
      const int signo = bytes[i];
      if (isEnding(signo)) {
        if (ending_ == 0) ending_ = signo;
      } else if (signo == SIGTSTP) {
        stop = true;
      } else if (signo == SIGCONT) {
        resume = true;
      } else if (std::find(others.begin(), others.end(), signo) == others.end()) {
        others.push_back(signo);
      }
    }
  }
}

bool TerminalGuard::Take(const Screen& screen) {
  if (!installed_ || released_) return ending_ != 0;
  bool stop = false;
  bool resume = false;
  std::vector<int> others;
  drain(stop, resume, others);
  if (ending_ != 0) return true;
  for (int signo : others) {
    if (screen.other) screen.other(signo);
  }
  if (stop) {
    if (screen.giveBack) screen.giveBack();
    RaiseDefault(SIGTSTP);
    if (screen.takeBack) screen.takeBack(true);
  } else if (resume) {
    if (screen.takeBack) screen.takeBack(false);
  }
  return false;
}

status::Error TerminalGuard::Release() {
  if (!installed_ || released_) return {};
  released_ = true;
  // Keys typed after the one that ended the screen (in the same burst, or
  // while it was ending) are not meant for whatever reads the terminal
  // next. A terminal that went away has nothing left to discard, so a
  // failure here leaves nothing to do.
  if (::isatty(fd_) == 1) (void)::tcflush(fd_, TCIFLUSH);
  redirect_->Restore();
  // An ending signal that came after the last Take.
  bool stop = false;
  bool resume = false;
  std::vector<int> others;
  drain(stop, resume, others);
  redirect_.reset();
  // The pipe stays open while the guard lives: a handler that began before
  // the handling was put back may still write into it.
  gInstalled.store(false);
  if (ending_ == 0) return {};
  // The former handling is back: the signal takes the effect it would have
  // had without the screen. Unblocked for the call, since it is raised on
  // this thread.
  sigset_t one;
  sigset_t mask;
  // These fail only for a number that is no signal; ending_ is one.
  (void)sigemptyset(&one);
  (void)sigaddset(&one, ending_);
  const bool unblocked = pthread_sigmask(SIG_UNBLOCK, &one, &mask) == 0;
  (void)::raise(ending_);                                             // fails only for a signal number that isn't one
  if (unblocked) (void)pthread_sigmask(SIG_SETMASK, &mask, nullptr);  // can't fail for a mask it gave
  return status::Error::Fail("stopped by signal: " + signalName(ending_));
}

}  // namespace sysio
