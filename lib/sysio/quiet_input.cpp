// Echo off between screens, with the terminal restored on every way out.
#include "lib/sysio/quiet_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace sysio {

QuietInput::QuietInput(int fd) {
  termios modes;
  if (tcgetattr(fd, &modes) != 0) return;
  saved_ = modes;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  quiet_ = modes;
  // Without the signals taken, or the pipe that ends the thread that
  // handles them, echo stays on: a terminal left quiet by an ending signal
  // would be worse than keys that show.
  if (stop_.Open() != 0 || !guard_.Install(fd).ok()) return;
  fd_ = fd;
  setModes(quiet_);
  thread_ = std::thread([this] { watch(); });
}

QuietInput::~QuietInput() {
  if (fd_ < 0) return;
  stop_.CloseWrite();
  thread_.join();
  setModes(saved_);
  // Discards the keys typed meanwhile; an ending signal that came after the
  // thread's last look ends the process here, with the terminal put back.
  (void)guard_.Release();  // it fails only when such a signal let the process go on: nothing is left to do
}

void QuietInput::setModes(const termios& modes) const {
  // From a background process group this stops the process (SIGTTOU) until
  // it is brought to the foreground. It fails only when the terminal went
  // away, and then there are no modes left to set.
  (void)tcsetattr(fd_, TCSANOW, &modes);
}

void QuietInput::watch() {
  const TerminalGuard::Screen screen{
      [this] { setModes(saved_); },
      [this](bool) { setModes(quiet_); },  // a shell may have set its own modes meanwhile
      nullptr,
  };
  while (true) {
    pollfd fds[2] = {{guard_.WakeFd(), POLLIN, 0}, {stop_.ReadEnd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      // Nothing is watched any more; the signals wait in the pipe until the
      // destructor releases the guard.
      return;
    }
    if (fds[1].revents != 0) return;
    if (guard_.Take(screen)) {
      setModes(saved_);
      // The signal ends the process here, unless a handler of the program's
      // lets it go on; echo is back then, and the guard is done.
      (void)guard_.Release();
      return;
    }
  }
}

}  // namespace sysio
