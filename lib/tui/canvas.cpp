// Clipped drawing helpers shared by every canvas, and the in-memory canvas.
#include "lib/tui/canvas.h"

#include <algorithm>

#include "lib/utf8/utf8.h"

namespace tui {

// Cuts drawing requests down to the visible cells and hands only those to the storing methods.
// Set, Print, Fill and Box work from Clip(), then call PutCell, FillCells or PutAscii, whose
// MemoryCanvas versions index the cell array without checking bounds. ClipScope narrows the clip
// that these calls share and restores it when it ends. The in-memory canvas keeps its cells row by
// row and blanks the remainder of any wide character that a store cuts in half.
Rect Rect::Inset(int n) const {
  Rect r{x + n, y + n, std::max(0, width - 2 * n), std::max(0, height - 2 * n)};
  return r;
}

Rect Rect::Intersect(const Rect& other) const {
  int left = std::max(x, other.x);
  int top = std::max(y, other.y);
  int right = std::min(x + width, other.x + other.width);
  int bottom = std::min(y + height, other.y + other.height);
  // Rectangles that only touch don't meet: columns 0-1 against a rectangle starting at column 2
  // give left 2 and right 2. Returning zero here keeps negative sizes out of the result.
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
  putBefore(x, y, rune, width, clip.x + clip.width, style);
}

void Canvas::putBefore(int x, int y, char32_t rune, int width, int right, const Style& style) {
  // Callers have checked only column x, so the right half is checked here. With right = 3, a wide
  // character at column 2 would need column 3 and becomes a blank.
  if (width == 2 && x + 1 >= right) {
    PutCell(x, y, U' ', 1, style);
  } else {
    PutCell(x, y, rune, width, style);
  }
}

namespace {

bool printableAscii(char c) { return c >= 0x20 && c < 0x7f; }

}  // namespace

int Canvas::Print(int x, int y, std::string_view text, const Style& style, int maxCells) {
  // The clip is the same for the whole text, and most text is ASCII: a run
  // of printable ASCII characters, one cell each, is stored in one go,
  // without decoding or looking widths up.
  const Rect clip = Clip();
  // A hidden row stores nothing, but the loop still counts cells, so the result doesn't depend on
  // the clip.
  const bool rowVisible = y >= clip.y && y < clip.y + clip.height;
  const int left = clip.x;
  const int right = clip.x + clip.width;  // first column past the clip
  int used = 0;
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    if (printableAscii(text[pos])) {
      if (used >= maxCells) break;
      size_t end = pos + 1;
      // At least 1, since used < maxCells here; the first character is already in the run, and the
      // scan stops once the run is `room` long.
      const size_t room = static_cast<size_t>(maxCells - used);
      while (end < n && end - pos < room && printableAscii(text[end])) ++end;
      const int col = x + used;
      const int count = static_cast<int>(end - pos);
      // Cuts the run to the clip. With "abcdefg" at column 0 and a clip over columns 2-4, from is
      // 2 and to is 5, so the three characters from index 2, "cde", are stored.
      const int from = std::max(col, left);
      const int to = std::min(col + count, right);
      if (rowVisible && from < to) {
        PutAscii(from, y, text.substr(pos + static_cast<size_t>(from - col), static_cast<size_t>(to - from)), style);
      }
      used += count;
      pos = end;
      continue;
    }
    utf8::Decoded d = utf8::DecodeAt(text, pos);
    pos += d.size;
    int width = utf8::Width(d.rune);
    // Characters without width use no cells and don't end the text, even once maxCells is reached.
    if (width <= 0) continue;
    if (used + width > maxCells) break;
    const int col = x + used;
    if (rowVisible && col >= left && col < right) putBefore(col, y, d.rune, width, right, style);
    used += width;
  }
  return used;
}

void Canvas::Fill(const Rect& rect, const Style& style, char32_t rune) {
  const Rect r = rect.Intersect(Clip());
  const int width = utf8::Width(rune);
  // Besides drawing nothing, this keeps a width of zero out of the loop below, where col would
  // never advance.
  if (width <= 0 || r.Empty()) return;
  const int right = r.x + r.width;
  if (width == 1) {
    for (int row = r.y; row < r.y + r.height; ++row) FillCells(r.x, row, r.width, rune, style);
    return;
  }
  for (int row = r.y; row < r.y + r.height; ++row) {
    // An odd width leaves one column over, which putBefore blanks: five columns take two wide
    // characters and a blank.
    for (int col = r.x; col < right; col += width) putBefore(col, row, rune, width, right, style);
  }
}

void Canvas::FillCells(int x, int y, int count, char32_t rune, const Style& style) {
  for (int col = x; col < x + count; ++col) PutCell(col, y, rune, 1, style);
}

void Canvas::PutAscii(int x, int y, std::string_view text, const Style& style) {
  for (size_t i = 0; i < text.size(); ++i) {
    PutCell(x + static_cast<int>(i), y, static_cast<unsigned char>(text[i]), 1, style);
  }
}

void Canvas::Box(const Rect& r, BorderLine line, const Style& style) {
  // Any smaller and opposite corners would fall on the same cell.
  if (r.width < 2 || r.height < 2) return;
  bool d = line == BorderLine::kDouble;
  // Every box-drawing character here is one cell wide.
  const char32_t h = d ? U'═' : U'─';
  const char32_t v = d ? U'║' : U'│';
  const int right = r.x + r.width - 1;
  const int bottom = r.y + r.height - 1;
  Fill(Rect{r.x + 1, r.y, r.width - 2, 1}, style, h);
  Fill(Rect{r.x + 1, bottom, r.width - 2, 1}, style, h);
  // Fill clips the horizontal edges itself; the sides and corners go straight to PutCell, which
  // expects visible positions, so `put` checks them.
  const Rect clip = Clip();
  auto put = [&](int x, int y, char32_t rune) {
    if (clip.Contains(x, y)) PutCell(x, y, rune, 1, style);
  };
  for (int row = r.y + 1; row < bottom; ++row) {
    put(r.x, row, v);
    put(right, row, v);
  }
  put(r.x, r.y, d ? U'╔' : U'┌');
  put(right, r.y, d ? U'╗' : U'┐');
  put(r.x, bottom, d ? U'╚' : U'└');
  put(right, bottom, d ? U'╝' : U'┘');
}

void Canvas::ShowCursor(int x, int y) {
  if (Clip().Contains(x, y)) {
    cursor_ = std::make_pair(x, y);
  } else {
    // A hidden position also withdraws a cursor asked for earlier in the same draw.
    cursor_.reset();
  }
}

// Saves the raw clip_, not Clip(), so the outermost scope restores "no clip" rather than a fixed
// rectangle. Nested scopes must end in reverse order, or an older clip comes back too soon.
Canvas::ClipScope::ClipScope(Canvas& canvas, const Rect& rect) : canvas_(canvas), saved_(canvas.clip_) {
  canvas_.clip_ = rect.Intersect(canvas_.Clip());
}

Canvas::ClipScope::~ClipScope() { canvas_.clip_ = saved_; }

// The cell count uses the clamped members, which are declared before cells_ and so set first; a
// negative size gives an empty grid.
MemoryCanvas::MemoryCanvas(int width, int height)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      cells_(static_cast<size_t>(width_) * static_cast<size_t>(height_)) {}

// Must run before the new cells are stored, because it reads the old continuation flags. A right
// half at x loses its left half at x - 1; a right half at `end` is about to lose the left half
// inside the range. The blanks keep the old style.
void MemoryCanvas::splitEnds(int x, int end, int y) {
  auto at = [&](int col) -> Cell& {
    return cells_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(col)];
  };
  if (at(x).continuation && x > 0) at(x - 1) = Cell{U' ', at(x - 1).style, false};
  if (end < width_ && at(end).continuation) at(end) = Cell{U' ', at(end).style, false};
}

void MemoryCanvas::PutCell(int x, int y, char32_t rune, int width, const Style& style) {
  auto at = [&](int col) -> Cell& {
    return cells_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(col)];
  };
  // Overwriting half of a wide character blanks its other half.
  splitEnds(x, x + width, y);
  at(x) = Cell{rune, style, false};
  if (width == 2) at(x + 1) = Cell{U' ', style, true};
}

void MemoryCanvas::FillCells(int x, int y, int count, char32_t rune, const Style& style) {
  // An empty range must not reach splitEnds, which would still blank a wide character straddling
  // x.
  if (count <= 0) return;
  splitEnds(x, x + count, y);
  std::fill_n(cells_.begin() + (y * width_ + x), count, Cell{rune, style, false});
}

void MemoryCanvas::PutAscii(int x, int y, std::string_view text, const Style& style) {
  if (text.empty()) return;
  splitEnds(x, x + static_cast<int>(text.size()), y);
  Cell* out = &cells_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  for (char c : text) *out++ = Cell{static_cast<unsigned char>(c), style, false};
}

std::string MemoryCanvas::Row(int y) const {
  std::string out;
  for (int x = 0; x < width_; ++x) {
    const Cell& c = At(x, y);
    // The right half holds a filler blank, so printing it would add a space after each wide
    // character.
    if (!c.continuation) utf8::Append(out, c.rune);
  }
  return out;
}

}  // namespace tui
