// Small POSIX helpers: whole writes (all of a text to a descriptor, a line
// to a standard stream, a new file written completely or not left behind at
// all), bounded reads of small regular files, a wake-up pipe that signals
// write their numbers into, for an event loop to read, and a signal's default
// action taken on purpose.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/status/status.h"

namespace sysio {

// Writes all of `data` to `fd`, going on after an interruption, a partial
// write, or (on a non-blocking descriptor) a full buffer. Returns 0, or the
// errno of the failure (EIO when the system accepts nothing).
int WriteAll(int fd, std::string_view data);

// Appends all of `data` to `fd`, a regular file opened with O_APPEND, so that
// it is in the file whole or not at all: when the writing fails part-way (a
// full disk, the file size limit), the part already written is cut off
// again, but only while the file still ends where that part ends: after
// anything appended behind it meanwhile (another process's record), it stays,
// since cutting would take that with it. When the cut itself fails, the
// part stays and the failure returned is still the write's. Writing never
// goes past the file size limit, so SIGXFSZ is never raised: at the limit
// the failure is EFBIG.
// Returns 0, or the errno of the failure (EIO when the system accepts
// nothing). On a descriptor that is no regular file, it is WriteAll.
int AppendWhole(int fd, std::string_view data);

// Writes `text` and a line feed to `stream` and flushes the stream, so that
// the line is out before anything written straight to a descriptor after it.
// Errors are ignored: there is nowhere left to report them.
void PrintLine(std::FILE* stream, std::string_view text);

// Where CreateNew failed: the step ("open", "write", "sync", "close" or
// "sync directory") and the system's errno.
struct CreateFailure {
  std::string_view step;
  int err;
};

// Creates `path` as a new file with the permission bits `mode` (less the
// umask), writes all of `data`, flushes it to disk and closes it, then flushes
// the directory that holds it, so that its name outlives a crash too. The
// creation is exclusive: when the path exists, even if it appeared a moment
// ago, the failure is EEXIST at "open" and the file stays as it is. A file
// this call created but could not complete is removed again. A failure at
// "sync directory" (the directory can't be opened or flushed) comes after the
// file is complete: it stays, but may not survive a crash. A file system that
// can't flush directories at all (EINVAL) is no failure.
std::optional<CreateFailure> CreateNew(const std::string& path, std::string_view data, mode_t mode);

// The whole content of `path` when it is a regular file (a symbolic link is
// followed) of at most `maxSize` bytes. The file is opened without blocking,
// so a FIFO or a device in its place is refused at once rather than waited
// on or read without end. Fails with the system's reason (as ErrnoText gives
// it), "is a directory", "not a regular file", or "larger than N MiB" (or
// "larger than N bytes" for a bound of zero or of no whole number of MiB),
// also for a file that grows past the bound while it is read.
status::Result<std::string> ReadRegularFile(const std::string& path, size_t maxSize);

// The names in the directory open on `fd`, which it takes over and closes,
// "." and ".." left out, in the order the system gives them. Fails with
// status::Errno("readdir", path, ...) when the directory can't be read.
status::Result<std::vector<std::string>> ReadDirectory(int fd, const std::string& path);

// Both ends of a pipe, non-blocking and closed on exec; they close with it.
class Pipe {
 public:
  Pipe() = default;
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // Makes the pipe: 0, or the errno of the failure.
  int Open();
  int ReadEnd() const { return read_; }
  int WriteEnd() const { return write_; }
  // Closes the write end now, so that the reader sees the end of the pipe.
  void CloseWrite();

 private:
  int read_ = -1;
  int write_ = -1;
};

// While it lives, the signals added to it no longer take their effect: each
// one that arrives writes its number, as one byte, into the descriptor given
// at construction. Restore (or the destructor) puts the former handling back.
// One redirection at a time per process.
class SignalRedirect {
 public:
  explicit SignalRedirect(int fd);
  ~SignalRedirect();
  SignalRedirect(const SignalRedirect&) = delete;
  SignalRedirect& operator=(const SignalRedirect&) = delete;

  // Redirects `signo`. With `keepIgnored`, a signal that is ignored now
  // (SIGHUP under nohup, say) stays ignored. False, with errno set, when the
  // system refuses.
  bool Add(int signo, bool keepIgnored);
  void Restore();

 private:
  struct Saved;
  std::vector<Saved> saved_;
};

// Lets `signo` take its default action now, on the calling thread, whatever
// handles it at present, then puts that handling and the thread's signal mask
// back. For SIGTSTP the process stops here and this returns once it is
// continued (at once when the system discards the stop, as it does for an
// orphaned process group). Does nothing when the default action can't be
// put in place. Async-signal-safe.
void RaiseDefault(int signo);

}  // namespace sysio
