// A child process on a pseudo-terminal.
#include "tests/harness/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

// Runs a child on the slave side of a new pseudo-terminal while a thread in the parent gathers
// what arrives on the master side. Both constructors end in start, which opens the pair, forks and
// launches readLoop. The reader and the caller share output_, stop_ and eof_ under mu_; WaitFor
// searches that buffer, and Wait reaps the child, then gives the reader time to see the end. The
// reader must be joined before master_ is closed, so stopReader comes first in Hangup and the
// destructor.
extern char** environ;

namespace harness {

PtyProcess::PtyProcess(const std::vector<std::string>& argv, const PtyOptions& options) {
  EnvChanges changes = options.env;
  if (!changes.count("TERM")) changes["TERM"] = "xterm";
  std::vector<std::string> env = MakeEnv(changes);
  std::vector<std::string> args = argv;
  auto cArgs = CStrings(args);
  auto cEnv = CStrings(env);
  start(options, [&] {
    // execvp looks up PATH in environ, so the new environment has to be in place first; a failed
    // exec shows as status 127.
    environ = cEnv.data();
    execvp(cArgs[0], cArgs.data());
    std::_Exit(127);
  });
}

PtyProcess::PtyProcess(const std::function<int()>& body, const PtyOptions& options) {
  start(options, [&] {
    if (!options.env.count("TERM")) setenv("TERM", "xterm", 1);
    for (const auto& [key, value] : options.env) {
      if (value) {
        setenv(key.c_str(), value->c_str(), 1);
      } else {
        unsetenv(key.c_str());
      }
    }
    // Without noexcept, an exception could unwind into the forked copy of the test runner.
    auto run = [&]() noexcept { return body(); };
    // _Exit skips exit handlers and stdio flushing, so buffers copied by fork aren't written
    // twice; body must flush its own stdio output.
    std::_Exit(run());
  });
}

void PtyProcess::start(const PtyOptions& options, const std::function<void()>& child) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.cols);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    master_ = -1;
    return;
  }
  // Other children must not hold the terminal open.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  tcgetattr(slave, &initial_);  // before the child can change anything
  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(slave);
    return;
  }
  if (pid_ == 0) {
    // A body that never execs gets no help from FD_CLOEXEC; its own copy of the master would keep
    // the terminal from hanging up.
    close(master_);
    auto redirect = [](int fd, const std::string& file, int flags) {
      int f = open(file.empty() ? "/dev/null" : file.c_str(), flags, 0644);
      if (f >= 0) {
        dup2(f, fd);
        close(f);
      }
    };
    if (options.stdinTty || options.stdoutTty || options.stderrTty) {
      // A session of its own with the terminal as its controlling terminal,
      // on all three streams to begin with.
      if (login_tty(slave) != 0) std::_Exit(126);
    } else {
      // No controlling terminal at all, so /dev/tty can't be opened either.
      setsid();
      close(slave);
    }
    if (!options.stdinTty) redirect(0, "/dev/null", O_RDONLY);
    if (!options.stdoutTty) redirect(1, options.stdoutFile, O_WRONLY | O_CREAT | O_TRUNC);
    if (!options.stderrTty) redirect(2, options.stderrFile, O_WRONLY | O_CREAT | O_TRUNC);
    // Changed after the redirects, so a relative stdoutFile or stderrFile is resolved against the
    // test's directory, not cwd.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) std::_Exit(126);
    child();
    std::_Exit(127);
  }
  // While the parent held a slave descriptor, reads of the master would never report the end, and
  // eof_ would stay false.
  close(slave);
  reader_ = std::thread([this] { readLoop(); });
}

PtyProcess::~PtyProcess() {
  // A reaped pid may belong to another process by now, hence the check; SIGKILL first keeps
  // waitpid from blocking on a child that runs on.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
  }
  stopReader();
  if (master_ >= 0) close(master_);
}

void PtyProcess::stopReader() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  if (reader_.joinable()) reader_.join();
}

void PtyProcess::readLoop() {
  char buf[65536];
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) return;
    }
    pollfd p{master_, POLLIN, 0};
    // The timeout bounds how long the join in stopReader takes: without output, stop_ is looked at
    // again after about 50 ms.
    int r = poll(&p, 1, 50);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    ssize_t got = read(master_, buf, sizeof buf);
    if (got > 0) {
      std::lock_guard<std::mutex> lock(mu_);
      output_.append(buf, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      // EIO: every slave side is closed (the child and its children are gone).
      std::lock_guard<std::mutex> lock(mu_);
      eof_ = true;
      return;
    }
  }
}

void PtyProcess::Write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(master_, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      ADD_FAILURE() << "write to pty: " << std::strerror(errno);
      return;
    }
    // write may take only a part: after 4 of 10 bytes, the next round sends the 6 from offset 4.
    done += static_cast<size_t>(put);
  }
}

std::string PtyProcess::Output() const {
  std::lock_guard<std::mutex> lock(mu_);
  return output_;
}

bool PtyProcess::WaitFor(const std::string& needle, double timeoutSeconds, size_t from) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The whole buffer after `from` is searched each time, so a needle split between two reads
      // is still found.
      if (output_.size() >= from && output_.find(needle, from) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void PtyProcess::Resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &ws);
}

termios PtyProcess::Attributes() const {
  termios t{};
  tcgetattr(master_, &t);
  return t;
}

bool PtyProcess::ModesRestored() const {
  termios now{};
  if (master_ < 0 || tcgetattr(master_, &now) != 0) return false;
  return now.c_iflag == initial_.c_iflag && now.c_oflag == initial_.c_oflag && now.c_cflag == initial_.c_cflag &&
         now.c_lflag == initial_.c_lflag;
}

void PtyProcess::Hangup() {
  stopReader();
  if (master_ >= 0) {
    close(master_);
    master_ = -1;
  }
}

int PtyProcess::Wait(double timeoutSeconds) {
  // The status is kept, since a child can be reaped only once; after a failed start this gives -1.
  if (reaped_ || pid_ <= 0) return exitStatus_;
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
  while (true) {
    int st = 0;
    pid_t w = waitpid(pid_, &st, WNOHANG);
    if (w == pid_) {
      reaped_ = true;
      // An exit with 3 gives 3, death by SIGKILL (9) gives 137.
      exitStatus_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      // Let the reader collect what is still buffered on the master side: it
      // ends when no process holds the terminal any more. A descendant that
      // keeps it open is given two seconds.
      auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (std::chrono::steady_clock::now() < drained) {
        {
          std::lock_guard<std::mutex> lock(mu_);
          if (eof_ || stop_) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return exitStatus_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void PtyProcess::Signal(int signo) {
  if (pid_ > 0 && !reaped_) kill(pid_, signo);
}

std::optional<termios> TerminalModesOf(int pid) {
  char path[PATH_MAX] = {};
  std::string link = "/proc/" + std::to_string(pid) + "/fd/0";
  // readlink adds no terminator; the zeroed array and the byte held back supply it.
  ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
  if (n <= 0) return std::nullopt;
  // O_NOCTTY keeps the opened terminal from becoming the test's own controlling terminal.
  int fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios t{};
  bool ok = tcgetattr(fd, &t) == 0;
  close(fd);
  if (!ok) return std::nullopt;
  return t;
}

}  // namespace harness
