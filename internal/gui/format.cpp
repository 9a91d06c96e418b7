// Texts of the monitor's cells and status line.
#include "internal/gui/format.h"

#include "lib/utf8/utf8.h"

namespace gui {

std::string duration(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  auto two = [](int64_t n) {
    std::string s;
    if (n < 10) s += '0';
    s += std::to_string(n);
    return s;
  };
  const int64_t minutes = seconds / 60;
  const int64_t hours = minutes / 60;
  if (hours >= 24) return std::to_string(hours / 24) + "d " + std::to_string(hours % 24) + "h";
  if (hours > 0) return std::to_string(hours) + ":" + two(minutes % 60) + ":" + two(seconds % 60);
  return std::to_string(minutes) + ":" + two(seconds % 60);
}

std::string flatten(std::string_view query) {
  std::string out;
  out.reserve(query.size());
  bool blank = false;
  size_t pos = 0;
  while (pos < query.size()) {
    utf8::Decoded d = utf8::DecodeAt(query, pos);
    const bool space = d.valid && (d.rune == ' ' || d.rune == '\t' || d.rune == '\n' ||
                                   d.rune == '\r' || d.rune == '\f' || d.rune == '\v');
    if (space) {
      blank = !out.empty();
    } else {
      if (blank) out += ' ';
      blank = false;
      if (d.valid && utf8::Printable(d.rune)) {
        out.append(query.substr(pos, d.size));
      } else {
        utf8::AppendEscaped(out, query.substr(pos, d.size), '\\');
      }
    }
    pos += d.size;
  }
  return out;
}

std::string folded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    utf8::Decoded d = utf8::DecodeAt(text, pos);
    if (d.valid && d.rune < 0x80) {
      char c = static_cast<char>(d.rune);
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    } else {
      utf8::Append(out, utf8::FoldCase(d.rune));
    }
    pos += d.size;
  }
  return out;
}

}  // namespace gui
