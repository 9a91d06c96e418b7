// Cutting a frame's line to the terminal's width: characters past the width
// are dropped, escape sequences are kept whole.
#include "lib/mvu/mvu.h"
#include "lib/mvu/screen.h"
#include "lib/utf8/utf8.h"

namespace mvu {

namespace {

constexpr char kEsc = '\x1b';

// The length of the escape sequence at s[i] (s[i] is ESC): CSI up to its
// final byte, OSC/DCS/APC/PM up to BEL or ESC "\", others ESC and one byte.
size_t escapeLength(std::string_view s, size_t i) {
  if (i + 1 >= s.size()) return 1;
  char kind = s[i + 1];
  size_t j = i + 2;
  if (kind == '[') {
    while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x3F) ++j;
    if (j < s.size() && s[j] >= 0x40 && s[j] <= 0x7E) ++j;
    return j - i;
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {
    while (j < s.size()) {
      if (s[j] == '\a') return j + 1 - i;
      if (s[j] == kEsc && j + 1 < s.size() && s[j + 1] == '\\') return j + 2 - i;
      ++j;
    }
    return j - i;
  }
  return 2;
}

}  // namespace

namespace detail {

CutLine Cut(std::string_view line, int width) {
  CutLine out{{}, 0};
  bool full = false;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == kEsc) {
      size_t len = escapeLength(line, i);
      out.text.append(line.substr(i, len));
      i += len;
      continue;
    }
    utf8::Decoded d = utf8::DecodeAt(line, i);
    int w = d.valid ? utf8::Width(d.rune) : 1;
    if (!full && (width <= 0 || out.cells + w <= width)) {
      out.text.append(line.substr(i, d.size));
      out.cells += w;
    } else {
      full = true;
    }
    i += d.size;
  }
  return out;
}

}  // namespace detail

std::string CutToWidth(std::string_view line, int width) { return detail::Cut(line, width).text; }

}  // namespace mvu
