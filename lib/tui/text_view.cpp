// A text view with region mark-up and highlighted regions.
#include "lib/tui/text_view.h"

#include <algorithm>
#include <utility>

#include "lib/utf8/utf8.h"

namespace tui {

namespace {

// How a highlighted region looks: reverse video in the terminal's colours.
const Style kHighlighted{kDefaultColor, kDefaultColor, false, false, true};

bool regionIdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ',' ||
         c == ';' || c == ':' || c == '-' || c == ' ';
}

// At s[pos] == '[': the length of a region tag ["id"] (or its escaped form
// ["id"[]) starting there, 0 when there is none. Sets `id` and `escaped`.
size_t matchTag(std::string_view s, size_t pos, std::string& id, bool& escaped) {
  if (pos + 1 >= s.size() || s[pos + 1] != '"') return 0;
  size_t i = pos + 2;
  while (i < s.size() && regionIdChar(s[i])) ++i;
  if (i >= s.size() || s[i] != '"') return 0;
  size_t close = i + 1;
  if (close < s.size() && s[close] == ']') {
    id.assign(s.substr(pos + 2, i - pos - 2));
    escaped = false;
    return close + 1 - pos;
  }
  if (close + 1 < s.size() && s[close] == '[' && s[close + 1] == ']') {
    id.assign(s.substr(pos + 2, i - pos - 2));
    escaped = true;
    return close + 2 - pos;
  }
  return 0;
}

void append(std::vector<TextView::Span>& line, std::string_view text, const std::string& region) {
  if (text.empty()) return;
  if (!line.empty() && line.back().region == region) {
    line.back().text += text;
  } else {
    line.push_back({std::string(text), region});
  }
}

// Where a line of `text` breaks to fit `width` cells: the byte ranges of its
// rows, at blanks where it can; the blanks at a break belong to no row. An
// empty line is one empty row.
std::vector<std::pair<size_t, size_t>> breaks(std::string_view text, int width) {
  std::vector<std::pair<size_t, size_t>> rows;
  if (width <= 0) return rows;
  if (text.empty()) rows.emplace_back(0, 0);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;      // end of what fits
    size_t lastBlank = 0;  // a blank inside what fits (0: none)
    int cells = 0;
    while (end < text.size()) {
      utf8::Decoded d = utf8::DecodeAt(text, end);
      int w = std::max(0, utf8::Width(d.rune));
      if (cells + w > width) break;
      if (text[end] == ' ') lastBlank = end;
      cells += w;
      end += d.size;
    }
    if (end < text.size() && lastBlank > pos) end = lastBlank;
    if (end == pos) end += utf8::DecodeAt(text, pos).size;  // wider than the line
    rows.emplace_back(pos, end);
    pos = end;
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  return rows;
}

// The part [from, to) of a line's text, in its spans.
std::vector<TextView::Span> slice(const std::vector<TextView::Span>& line, size_t from, size_t to) {
  std::vector<TextView::Span> out;
  size_t at = 0;  // where the span starts in the line's text
  for (const TextView::Span& span : line) {
    size_t start = std::max(from, at);
    size_t end = std::min(to, at + span.text.size());
    if (start < end) out.push_back({span.text.substr(start - at, end - start), span.region});
    at += span.text.size();
  }
  return out;
}

}  // namespace

void TextView::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  rowsValid_ = false;
}

void TextView::Write(std::string_view text) {
  text_ += text;
  rowsValid_ = false;
}

std::vector<std::vector<TextView::Span>> TextView::Lines() const {
  std::vector<std::vector<Span>> lines(1);
  std::string region;
  std::string_view s = text_;
  size_t plain = 0;  // start of the text not yet appended
  auto flush = [&](size_t end) { append(lines.back(), s.substr(plain, end - plain), region); };
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\n') {
      flush(i);
      lines.emplace_back();
      plain = ++i;
      continue;
    }
    std::string id;
    bool escaped = false;
    size_t n = (regions_ && s[i] == '[') ? matchTag(s, i, id, escaped) : 0;
    if (n == 0) {
      ++i;
      continue;
    }
    flush(i);
    if (escaped) {
      append(lines.back(), "[\"" + id + "\"]", region);
    } else {
      region = id;
    }
    i += n;
    plain = i;
  }
  flush(s.size());
  return lines;
}

const std::vector<std::vector<TextView::Span>>& TextView::rows(int width) const {
  // Without wrapping the rows don't depend on the width.
  if (rowsValid_ && (!wrap_ || width == rowsWidth_)) return rows_;
  std::vector<std::vector<Span>> lines = Lines();
  if (wrap_) {
    std::vector<std::vector<Span>> out;
    for (const std::vector<Span>& line : lines) {
      std::string text;
      for (const Span& span : line) text += span.text;
      for (auto [from, to] : breaks(text, width)) out.push_back(slice(line, from, to));
    }
    lines = std::move(out);
  }
  rows_ = std::move(lines);
  rowsWidth_ = width;
  rowsValid_ = true;
  return rows_;
}

int TextView::Rows(int width) const { return static_cast<int>(rows(width).size()); }

void TextView::Draw(Canvas& canvas) {
  const Rect r = GetRect();
  if (r.Empty()) return;
  Canvas::ClipScope clip(canvas, r);
  canvas.Fill(r, style_);
  const auto& lines = rows(r.width);
  const int count = static_cast<int>(lines.size());
  const int first = std::min(offset_, count);
  int rows = std::min(r.height, count - first);
  for (int y = 0; y < rows; ++y) {
    int x = 0;
    for (const Span& span : lines[static_cast<size_t>(first) + static_cast<size_t>(y)]) {
      if (x >= r.width) break;
      bool lit =
          !span.region.empty() && std::find(highlights_.begin(), highlights_.end(), span.region) != highlights_.end();
      x += canvas.Print(r.x + x, r.y + y, span.text, lit ? kHighlighted : style_, r.width - x);
    }
  }
}

}  // namespace tui
