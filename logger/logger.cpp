// The event log: every part of the program logs through Lgr.
#include "logger/logger.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "internal/model/setting_keys.h"
#include "lib/settings/store.h"
#include "lib/sysio/sysio.h"

namespace logger {

namespace {

// When the process started, for the seconds shown in the coloured layout.
const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

logfmt::Record now(logfmt::Level level, const std::string& message, const std::map<std::string, std::string>& fields) {
  logfmt::Record record;
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  record.time = std::chrono::sys_seconds{std::chrono::seconds{t}};
  record.utcOffset = std::chrono::seconds{local.tm_gmtoff};
  record.level = level;
  record.message = message;
  record.fields = fields;
  return record;
}

// Opens the log file for appending, creating it when missing. A named pipe
// in its place is refused: the open doesn't wait for a reader (O_NONBLOCK,
// which then fails with ENXIO), and one that opened because it has a reader
// is refused too. The descriptor is blocking again for the write. Fails with
// "open <path>: <reason>".
status::Result<int> openLog(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return status::Errno("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return status::Errno("open", path, err);
  }
  if (S_ISFIFO(st.st_mode)) {
    ::close(fd);
    return status::Error::Fail("open " + path + ": is a named pipe");
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int err = errno;
    ::close(fd);
    return status::Errno("open", path, err);
  }
  return fd;
}

}  // namespace

Logger::~Logger() {
  if (owned_) ::close(fd_);
}

void Logger::SetOutput(int fd, std::string name) {
  if (owned_) ::close(fd_);
  fd_ = fd;
  owned_ = true;
  name_ = std::move(name);
}

void Logger::Write(logfmt::Level level, const std::string& message, const std::map<std::string, std::string>& fields) {
  if (!logfmt::Enabled(level, threshold_)) return;
  if (layout_ == Layout::kUnchosen) {
    termios attributes;
    layout_ = (fd_ == STDERR_FILENO && tcgetattr(fd_, &attributes) == 0) ? Layout::kColoured : Layout::kPlain;
  }
  logfmt::Record record = now(level, message, fields);
  std::string line;
  if (layout_ == Layout::kColoured) {
    auto since = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - kProcessStart);
    line = logfmt::Terminal(record, since);
  } else {
    line = logfmt::Plain(record);
  }
  // A record goes into the log file whole or not at all, so that a part of
  // one never joins the next record's line.
  int err = owned_ ? sysio::AppendWhole(fd_, line) : sysio::WriteAll(fd_, line);
  if (err != 0) {
    sysio::WriteAll(STDERR_FILENO, "Failed to write to log, " + status::Errno("write", name_, err).message() + "\n");
  }
}

void logToFile(const Log& request, const std::string& path, Logger& log) {
  status::Result<int> opened = openLog(path);
  if (!opened.ok()) {
    sysio::PrintLine(stdout, opened.error().message());
    log.Write(logfmt::Level::kInfo, "Failed to log to file, using default stderr");
  } else {
    log.SetOutput(opened.value(), path);
  }

  logfmt::Level level;
  if (request.Type == "info") {
    level = logfmt::Level::kInfo;
  } else if (request.Type == "warn") {
    level = logfmt::Level::kWarning;
  } else if (request.Type == "error") {
    level = logfmt::Level::kError;
  } else {
    sysio::PrintLine(stdout, "\xc2\xaf\\_(\xe3\x83\x84)_/\xc2\xaf");
    return;
  }
  log.Write(level, request.LogDetail, request.Fields);
}

void Lgr(const Log& request) {
  const settings::Store& store = settings::Global();
  Logger log;
  if (store.GetString(model::keys::kLogLevel) == "debug") log.SetThreshold(logfmt::Level::kDebug);
  const std::string path = store.GetString(model::keys::kLogsDirectory) + "/" + store.GetString(model::keys::kLogfile);
  logToFile(request, path, log);
}

}  // namespace logger
