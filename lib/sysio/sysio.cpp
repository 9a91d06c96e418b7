// Whole writes on POSIX descriptors.
#include "lib/sysio/sysio.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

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

}  // namespace sysio
