// Whole writes on POSIX descriptors: all of a text to a descriptor, and a new
// file that is written completely or not left behind at all.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace sysio {

// Writes all of `data` to `fd`, going on after an interruption, a partial
// write, or (on a non-blocking descriptor) a full buffer. Returns 0, or the
// errno of the failure (EIO when the system accepts nothing).
int WriteAll(int fd, std::string_view data);

// Where CreateNew failed: the step ("open", "write", "sync" or "close") and
// the system's errno.
struct CreateFailure {
  std::string_view step;
  int err;
};

// Creates `path` as a new file with the permission bits `mode` (less the
// umask), writes all of `data`, flushes it to disk and closes it. The creation
// is exclusive: when the path exists, even if it appeared a moment ago, the
// failure is EEXIST at "open" and the file stays as it is. A file this call
// created but could not complete is removed again.
std::optional<CreateFailure> CreateNew(const std::string& path, std::string_view data, mode_t mode);

}  // namespace sysio
