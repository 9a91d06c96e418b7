// Whole writes, bounded reads, pipes, signals redirected into a pipe, and
// default actions taken on purpose.
#include "lib/sysio/sysio.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
      // Whatever the wait says, the write is tried again, and a lasting
      // failure is reported by the write itself.
      (void)::poll(&p, 1, -1);
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

namespace {

// True when a write at `offset` would meet the file size limit (and so fail
// with EFBIG, raising SIGXFSZ).
bool atSizeLimit(off_t offset) {
  rlimit limit{};
  return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         static_cast<rlim_t>(offset) >= limit.rlim_cur;
}

}  // namespace

int AppendWhole(int fd, std::string_view data) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return WriteAll(fd, data);
  // Where the bytes written so far lie: from `start` to `end`, in one piece
  // unless another writer's data came between two of the writes.
  off_t start = -1;
  off_t end = st.st_size;
  bool onePiece = true;
  int err = 0;
  while (!data.empty()) {
    if (atSizeLimit(end)) {
      err = EFBIG;
      break;
    }
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n == 0 ? EIO : errno;
      break;
    }
    // With O_APPEND the offset is now the end of what was just written.
    off_t after = ::lseek(fd, 0, SEEK_CUR);
    if (after < 0) {
      err = errno;  // where it went is unknown, so it can't be taken back
      start = -1;
      break;
    }
    if (start < 0) {
      start = after - n;
    } else if (after - n != end) {
      onePiece = false;
    }
    end = after;
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (err != 0 && start >= 0 && onePiece && ::fstat(fd, &st) == 0 && st.st_size == end) {
    // Shrinking a file is no write: the size limit doesn't stand in the way.
    // Should the cut fail as well, the torn part stays, and the failure
    // handed back is still the write's: it is the one that says why the
    // record is not whole, where the cut's errno would only hide it.
    int cut = ::ftruncate(fd, start);
    (void)cut;
  }
  return err;
}

void PrintLine(std::FILE* stream, std::string_view text) {
  // A line for the user that can't be written has nowhere else to go.
  (void)std::fwrite(text.data(), 1, text.size(), stream);
  (void)std::fputc('\n', stream);
  (void)std::fflush(stream);
}

namespace {

// Flushes the directory that holds `path`'s last element to disk.
std::optional<CreateFailure> syncDirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return CreateFailure{"sync directory", errno};
  std::optional<CreateFailure> failure;
  if (::fsync(fd) != 0 && errno != EINVAL) failure = CreateFailure{"sync directory", errno};
  (void)::close(fd);  // a directory opened for reading has nothing to lose at its close
  return failure;
}

}  // namespace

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
  if (failure) {
    // The failure told is the one that made the file incomplete; should the
    // removal fail too, the incomplete file stays, and nothing else can be
    // done about it here.
    (void)::unlink(path.c_str());
    return failure;
  }
  return syncDirectoryOf(path);
}

status::Result<std::string> ReadRegularFile(const std::string& path, size_t maxSize) {
  constexpr size_t kMiB = size_t{1} << 20;
  const bool inMib = maxSize != 0 && maxSize % kMiB == 0;
  const std::string tooLarge =
      "larger than " + (inMib ? std::to_string(maxSize / kMiB) + " MiB" : std::to_string(maxSize) + " bytes");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return status::Error::Fail(status::ErrnoText(errno));
  struct FdCloser {
    int fd;
    ~FdCloser() { (void)::close(fd); }  // a file read has nothing to lose at its close
  } closer{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0) return status::Error::Fail(status::ErrnoText(errno));
  if (S_ISDIR(st.st_mode)) return status::Error::Fail("is a directory");
  if (!S_ISREG(st.st_mode)) return status::Error::Fail("not a regular file");
  if (static_cast<unsigned long long>(st.st_size) > maxSize) return status::Error::Fail(tooLarge);

  std::string content;
  content.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return status::Error::Fail(status::ErrnoText(errno));
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
    // The file may have grown since fstat.
    if (content.size() > maxSize) return status::Error::Fail(tooLarge);
  }
  return content;
}

status::Result<std::vector<std::string>> ReadDirectory(int fd, const std::string& path) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int err = errno;
    (void)::close(fd);  // nothing was read from it
    return status::Errno("readdir", path, err);
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  const int err = errno;
  (void)::closedir(dir);  // a directory read has nothing to lose at its close
  if (err != 0) return status::Errno("readdir", path, err);
  return names;
}

// A pipe's end is gone after close whatever it returns (also after EINTR,
// on Linux), and a pipe holds nothing that its close could lose.
Pipe::~Pipe() {
  CloseWrite();
  if (read_ >= 0) (void)::close(read_);
}

int Pipe::Open() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return errno;
  read_ = fds[0];
  write_ = fds[1];
  return 0;
}

void Pipe::CloseWrite() {
  if (write_ >= 0) (void)::close(write_);
  write_ = -1;
}

namespace {

// Where the redirected signals write their numbers; -1 while none are.
std::atomic<int> gSignalFd{-1};

void onSignal(int signo) {
  int saved = errno;
  int fd = gSignalFd.load();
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

SignalRedirect::SignalRedirect(int fd) { gSignalFd.store(fd); }

SignalRedirect::~SignalRedirect() { Restore(); }

bool SignalRedirect::Add(int signo, bool keepIgnored) {
  struct sigaction old {};
  if (::sigaction(signo, nullptr, &old) != 0) return false;
  if (keepIgnored && old.sa_handler == SIG_IGN) return true;
  struct sigaction action {};
  action.sa_handler = onSignal;
  (void)sigemptyset(&action.sa_mask);  // can't fail
  action.sa_flags = SA_RESTART;
  if (::sigaction(signo, &action, nullptr) != 0) return false;
  saved_.push_back({signo, old});
  return true;
}

void SignalRedirect::Restore() {
  // Putting back a handling that sigaction itself gave can't fail.
  for (const Saved& s : saved_) (void)::sigaction(s.signo, &s.old, nullptr);
  saved_.clear();
  gSignalFd.store(-1);
}

void RaiseDefault(int signo) {
  struct sigaction action {};
  struct sigaction old {};
  action.sa_handler = SIG_DFL;
  (void)sigemptyset(&action.sa_mask);  // can't fail
  // Without the default action in place, raising would only call the
  // present handler again.
  if (::sigaction(signo, &action, &old) != 0) return;
  sigset_t one;
  sigset_t mask;
  // These fail only for a number that is no signal, and sigaction above
  // took it.
  (void)sigemptyset(&one);
  (void)sigaddset(&one, signo);
  const bool unblocked = pthread_sigmask(SIG_UNBLOCK, &one, &mask) == 0;
  // Taken before raise returns, the signal being unblocked; raise fails only
  // for a number that is no signal.
  (void)::raise(signo);
  // Neither can fail: the mask and the handling are the ones the system gave.
  if (unblocked) (void)pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  (void)::sigaction(signo, &old, nullptr);
}

}  // namespace sysio
