// Structured log records as single lines of text: a plain layout of
// key=value items, for files and pipes, and a coloured layout for terminals.
// The caller supplies the time and zone, so the output is fully determined by
// the record.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace logfmt {

// Severity levels, from most to least severe.
enum class Level { kFatal, kError, kWarning, kInfo, kDebug };

// The level's name in the plain layout: "fatal", "error", "warning", "info", "debug".
std::string_view Name(Level level);

// The level's label in the coloured layout: the first four letters of its name in capitals.
std::string_view Label(Level level);

// The level's colour code (an SGR foreground code) in the coloured layout.
int Color(Level level);

// True when `level` is at least as severe as `threshold`.
bool Enabled(Level level, Level threshold);

// One log record.
struct Record {
  std::chrono::sys_seconds time;      // the moment (whole seconds, UTC based)
  std::chrono::seconds utcOffset{0};  // the local zone's offset east of UTC then
  Level level = Level::kInfo;
  std::string message;                        // left out of the plain layout when empty
  std::map<std::string, std::string> fields;  // written in ascending byte order of keys
};

// The record in the plain layout, ended by a line feed:
//   time="2020-11-05T14:03:27+01:00" level=info msg=text key=value ...
// Fields named time, level or msg are written as fields.time, fields.level, fields.msg.
std::string Plain(const Record& record);

// The record in the coloured layout, ended by a line feed: the coloured level
// label, the seconds since the process started in at least four digits, the
// message padded to 44 characters, then the fields with coloured keys. The
// record's time and zone are not shown.
std::string Terminal(const Record& record, std::chrono::seconds sinceStart);

// A field value as both layouts write it: unchanged when empty or made only of
// ASCII letters, digits and - . _ / @ ^ +; otherwise in double quotes with
// backslash escapes for quotes, backslashes, non-printable characters and
// bytes that are not valid UTF-8.
std::string Value(std::string_view text);

}  // namespace logfmt
