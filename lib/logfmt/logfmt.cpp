// Structured log records as single lines of text.
#include "lib/logfmt/logfmt.h"

#include <algorithm>
#include <cstdio>

#include "lib/utf8/utf8.h"

namespace logfmt {

namespace {

// The width the coloured layout pads the message to, in characters.
constexpr size_t kMessageWidth = 44;

// Taking an unsigned char keeps the bytes of non-ASCII characters at 128 and above, outside every
// range here. One byte that fails this test makes Value quote the whole text.
bool bareChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
}

// The fields with the keys time, level and msg moved under "fields.", so
// they can't be mistaken for the record's own items.
std::map<std::string, std::string> renamedFields(const std::map<std::string, std::string>& fields) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : fields) {
    if (key == "time" || key == "level" || key == "msg") {
      // A field already named "fields.msg" sorts before "msg" and is in the map by now, so this
      // assignment replaces its value.
      out["fields." + key] = value;
    } else {
      out.emplace(key, value);
    }
  }
  return out;
}

// year-month-dayThh:mm:ss and the zone (Z, or +hh:mm / -hh:mm).
std::string timestamp(std::chrono::sys_seconds time, std::chrono::seconds offset) {
  using namespace std::chrono;
  // The offset is added before the split into day and time, so the date follows the zone: 13:03
  // UTC at +14:00 is 03:03 on the next day.
  sys_seconds local = time + offset;
  // Rounding down, not toward zero, keeps the time of day from going negative for moments before
  // 1970.
  sys_days day = floor<days>(local);
  year_month_day ymd{day};
  hh_mm_ss<seconds> tod{local - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                static_cast<int>(tod.seconds().count()));
  std::string out = buf;
  long long off = offset.count();
  if (off == 0) {
    out += 'Z';
  } else {
    long long abs = off < 0 ? -off : off;
    // The sign is written apart from the digits, which come from the absolute value. For -19800
    // seconds that is 19800 / 3600 = 5 and 1800 / 60 = 30, giving "-05:30".
    std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", off < 0 ? '-' : '+', abs / 3600, abs % 3600 / 60);
    out += buf;
  }
  return out;
}

size_t characters(std::string_view text) {
  size_t n = 0;
  // Steps by the decoded size, so a character of several bytes counts once.
  for (size_t pos = 0; pos < text.size(); pos += utf8::DecodeAt(text, pos).size) ++n;
  return n;
}

}  // namespace

std::string_view Name(Level level) {
  switch (level) {
    case Level::kFatal: return "fatal";
    case Level::kError: return "error";
    case Level::kWarning: return "warning";
    case Level::kInfo: return "info";
    case Level::kDebug: return "debug";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "unknown";
}

std::string_view Label(Level level) {
  switch (level) {
    case Level::kFatal: return "FATA";
    case Level::kError: return "ERRO";
    case Level::kWarning: return "WARN";
    case Level::kInfo: return "INFO";
    case Level::kDebug: return "DEBU";
  }
  return "UNKN";
}

int Color(Level level) {
  switch (level) {
    case Level::kFatal:
    case Level::kError: return 31;
    case Level::kWarning: return 33;
    case Level::kInfo: return 36;
    case Level::kDebug: return 37;
  }
  return 0;
}

// Relies on the enum running from most to least severe: kWarning (2) passes a threshold of kInfo
// (3), kDebug (4) does not. Reordering the levels would change what is logged.
bool Enabled(Level level, Level threshold) { return static_cast<int>(level) <= static_cast<int>(threshold); }

std::string Value(std::string_view text) {
  // An empty text meets the condition too, so it is returned empty and not as a pair of quotes.
  if (std::all_of(text.begin(), text.end(), [](char c) { return bareChar(static_cast<unsigned char>(c)); })) {
    return std::string(text);
  }
  return utf8::Quote(text);
}

std::string Plain(const Record& record) {
  std::string out = "time=\"" + timestamp(record.time, record.utcOffset) + "\" level=";
  out += Name(record.level);
  if (!record.message.empty()) {
    out += " msg=";
    out += Value(record.message);
  }
  for (const auto& [key, value] : renamedFields(record.fields)) {
    out += ' ';
    out += key;
    out += '=';
    out += Value(value);
  }
  out += '\n';
  return out;
}

std::string Terminal(const Record& record, std::chrono::seconds sinceStart) {
  const std::string color = std::to_string(Color(record.level));
  std::string out = "\x1b[" + color + "m";
  out += Label(record.level);
  out += "\x1b[0m";
  char buf[32];
  // A negative duration shows as 0000. Four digits are a minimum: 12345 seconds print in full.
  std::snprintf(buf, sizeof buf, "[%04lld] ", static_cast<long long>(std::max<long long>(0, sinceStart.count())));
  out += buf;
  std::string_view message = record.message;
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  out.append(message);
  size_t n = characters(message);
  // The check also guards the subtraction, which is unsigned and would wrap to a huge count for a
  // longer message.
  if (n < kMessageWidth) out.append(kMessageWidth - n, ' ');
  // This blank stands even after a message that fills the width. Each field adds a leading blank
  // of its own, so two separate the message from the first field.
  out += ' ';
  for (const auto& [key, value] : renamedFields(record.fields)) {
    out += " \x1b[" + color + "m";
    out += key;
    out += "\x1b[0m=";
    out += Value(value);
  }
  out += '\n';
  return out;
}

}  // namespace logfmt
