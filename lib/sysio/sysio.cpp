// Whole writes, pipes, signals redirected into a pipe, and default actions
// taken on purpose.
#include "lib/sysio/sysio.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace sysio {

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
    } else if (n == 0) {
      return EIO;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

void PrintLine(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

std::optional<CreateFailure> CreateNew(const std::string& path, std::string_view data, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return CreateFailure{"open", errno};
  std::optional<CreateFailure> failure;
  if (int err = WriteAll(fd, data); err != 0) {
    failure = CreateFailure{"write", err};
  } else if (::fsync(fd) != 0) {
    failure = CreateFailure{"sync", errno};
  }
  if (::close(fd) != 0 && !failure) failure = CreateFailure{"close", errno};
  if (failure) ::unlink(path.c_str());
  return failure;
}

Pipe::~Pipe() {
  CloseWrite();
  if (read_ >= 0) ::close(read_);
}

int Pipe::Open() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return errno;
  read_ = fds[0];
  write_ = fds[1];
  return 0;
}

void Pipe::CloseWrite() {
  if (write_ >= 0) ::close(write_);
  write_ = -1;
}

namespace {

// Where the redirected signals write their numbers; -1 while none are.
std::atomic<int> g_signal_fd{-1};

void onSignal(int signo) {
  int saved = errno;
  int fd = g_signal_fd.load();
  if (fd >= 0) {
    auto byte = static_cast<unsigned char>(signo);
    ssize_t ignored = ::write(fd, &byte, 1);
    (void)ignored;  // a full pipe wakes its reader all the same
  }
  errno = saved;
}

}  // namespace

struct SignalRedirect::Saved {
  int signo;
  struct sigaction old;
};

SignalRedirect::SignalRedirect(int fd) { g_signal_fd.store(fd); }

SignalRedirect::~SignalRedirect() { Restore(); }

bool SignalRedirect::Add(int signo, bool keep_ignored) {
  struct sigaction old {};
  if (::sigaction(signo, nullptr, &old) != 0) return false;
  if (keep_ignored && old.sa_handler == SIG_IGN) return true;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(signo, &action, nullptr) != 0) return false;
  saved_.push_back({signo, old});
  return true;
}

void SignalRedirect::Restore() {
  for (const Saved& s : saved_) ::sigaction(s.signo, &s.old, nullptr);
  saved_.clear();
  g_signal_fd.store(-1);
}

void RaiseDefault(int signo) {
  struct sigaction action {};
  struct sigaction old {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signo, &action, &old);
  sigset_t one;
  sigset_t mask;
  sigemptyset(&one);
  sigaddset(&one, signo);
  pthread_sigmask(SIG_UNBLOCK, &one, &mask);
  ::raise(signo);  // taken before raise returns, the signal being unblocked
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::sigaction(signo, &old, nullptr);
}

}  // namespace sysio
