// Clipped drawing helpers shared by every canvas, and the in-memory canvas.
#include "lib/tui/canvas.h"

#include <algorithm>

#include "lib/utf8/utf8.h"

namespace tui {

Rect Rect::Inset(int n) const {
  Rect r{x + n, y + n, std::max(0, width - 2 * n), std::max(0, height - 2 * n)};
  return r;
}

Rect Rect::Intersect(const Rect& other) const {
  int left = std::max(x, other.x);
  int top = std::max(y, other.y);
  int right = std::min(x + width, other.x + other.width);
  int bottom = std::min(y + height, other.y + other.height);
  if (right <= left || bottom <= top) return Rect{left, top, 0, 0};
  return Rect{left, top, right - left, bottom - top};
}

Rect Canvas::Clip() const {
  Rect all{0, 0, Width(), Height()};
  return clip_ ? clip_->Intersect(all) : all;
}

void Canvas::Set(int x, int y, char32_t rune, const Style& style) {
  int width = utf8::Width(rune);
  if (width <= 0) return;
  Rect clip = Clip();
  if (!clip.Contains(x, y)) return;
  if (width == 2 && !clip.Contains(x + 1, y)) {
    PutCell(x, y, U' ', 1, style);
    return;
  }
  PutCell(x, y, rune, width, style);
}

int Canvas::Print(int x, int y, std::string_view text, const Style& style, int max_cells) {
  int used = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    utf8::Decoded d = utf8::DecodeAt(text, pos);
    pos += d.size;
    int width = utf8::Width(d.rune);
    if (width <= 0) continue;
    if (used + width > max_cells) break;
    Set(x + used, y, d.rune, style);
    used += width;
  }
  return used;
}

void Canvas::Fill(const Rect& rect, const Style& style, char32_t rune) {
  Rect r = rect.Intersect(Clip());
  int step = std::max(1, utf8::Width(rune));
  for (int row = r.y; row < r.y + r.height; ++row) {
    for (int col = r.x; col < r.x + r.width; col += step) Set(col, row, rune, style);
  }
}

void Canvas::Box(const Rect& r, BorderLine line, const Style& style) {
  if (r.width < 2 || r.height < 2) return;
  bool d = line == BorderLine::kDouble;
  char32_t h = d ? U'═' : U'─';
  char32_t v = d ? U'║' : U'│';
  int right = r.x + r.width - 1;
  int bottom = r.y + r.height - 1;
  for (int col = r.x + 1; col < right; ++col) {
    Set(col, r.y, h, style);
    Set(col, bottom, h, style);
  }
  for (int row = r.y + 1; row < bottom; ++row) {
    Set(r.x, row, v, style);
    Set(right, row, v, style);
  }
  Set(r.x, r.y, d ? U'╔' : U'┌', style);
  Set(right, r.y, d ? U'╗' : U'┐', style);
  Set(r.x, bottom, d ? U'╚' : U'└', style);
  Set(right, bottom, d ? U'╝' : U'┘', style);
}

void Canvas::ShowCursor(int x, int y) {
  if (Clip().Contains(x, y)) {
    cursor_ = std::make_pair(x, y);
  } else {
    cursor_.reset();
  }
}

Canvas::ClipScope::ClipScope(Canvas& canvas, const Rect& rect) : canvas_(canvas), saved_(canvas.clip_) {
  canvas_.clip_ = rect.Intersect(canvas_.Clip());
}

Canvas::ClipScope::~ClipScope() { canvas_.clip_ = saved_; }

MemoryCanvas::MemoryCanvas(int width, int height)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      cells_(static_cast<size_t>(width_) * static_cast<size_t>(height_)) {}

void MemoryCanvas::PutCell(int x, int y, char32_t rune, int width, const Style& style) {
  auto at = [&](int col) -> Cell& { return cells_[static_cast<size_t>(y * width_ + col)]; };
  // Overwriting half of a wide character blanks its other half.
  if (at(x).continuation && x > 0) at(x - 1) = Cell{U' ', at(x - 1).style, false};
  int end = x + width;
  if (end < width_ && at(end).continuation) at(end) = Cell{U' ', at(end).style, false};
  at(x) = Cell{rune, style, false};
  if (width == 2) at(x + 1) = Cell{U' ', style, true};
}

std::string MemoryCanvas::Row(int y) const {
  std::string out;
  for (int x = 0; x < width_; ++x) {
    const Cell& c = At(x, y);
    if (!c.continuation) utf8::Append(out, c.rune);
  }
  return out;
}

}  // namespace tui
