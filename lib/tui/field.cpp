// The one-line text input: editing, scrolling and drawing.
#include "lib/tui/field.h"

#include <algorithm>

#include "lib/tui/input.h"
#include "lib/utf8/utf8.h"

namespace tui {

namespace {

bool isBlank(char32_t c) {
  return c == U' ' || c == U'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

InputField::InputField(std::string label, int fieldWidth)
    : label_(std::move(label)), labelWidth_(utf8::Width(label_) + 1), fieldWidth_(fieldWidth) {}

std::string InputField::Text() const {
  std::string out;
  for (char32_t c : text_) utf8::Append(out, c);
  return out;
}

void InputField::SetText(std::string_view text) {
  text_.clear();
  for (size_t pos = 0; pos < text.size();) {
    utf8::Decoded d = utf8::DecodeAt(text, pos);
    text_.push_back(d.rune);
    pos += d.size;
  }
  cursor_ = text_.size();
  scroll();
}

Rect InputField::TextArea() const {
  const Rect& r = GetRect();
  int width = fieldWidth_;
  if (r.width > 0) width = std::clamp(r.width - labelWidth_, 0, fieldWidth_);
  return Rect{r.x + labelWidth_, r.y, width, 1};
}

int InputField::cellWidth(size_t index) const {
  if (mask_ != 0) return 1;
  return std::max(0, utf8::Width(text_[index]));
}

int InputField::cells(size_t from, size_t to) const {
  int sum = 0;
  for (size_t i = from; i < to; ++i) sum += cellWidth(i);
  return sum;
}

bool InputField::fits(size_t from, size_t to, int extra, int width) const {
  int sum = extra;
  for (size_t i = from; i < to && sum <= width; ++i) sum += cellWidth(i);
  return sum <= width;
}

void InputField::scroll() {
  int width = TextArea().width;
  if (width <= 0) return;
  size_t n = text_.size();
  if (offset_ > cursor_) offset_ = cursor_;
  // The cursor's own cell: the character under it, or one cell at the end.
  int cursorCell = cursor_ < n ? std::max(1, cellWidth(cursor_)) : 1;
  // Scroll right only as far as the cursor needs: walk back from it over
  // what fits, never further left than the current offset. Only the visible
  // part is looked at, so a jump to the end of a long text stays cheap.
  size_t first = cursor_;
  int used = cursorCell;
  while (first > offset_ && used + cellWidth(first - 1) <= width) used += cellWidth(--first);
  offset_ = first;
  // Show as much of the text as fits: no empty cells at the right while text
  // is hidden at the left.
  int tail = n == cursor_ ? 1 : 0;
  while (offset_ > 0 && fits(offset_ - 1, n, tail, width) && fits(offset_ - 1, cursor_, cursorCell, width)) {
    --offset_;
  }
}

void InputField::moveWordLeft() {
  while (cursor_ > 0 && isBlank(text_[cursor_ - 1])) --cursor_;
  while (cursor_ > 0 && !isBlank(text_[cursor_ - 1])) --cursor_;
}

void InputField::moveWordRight() {
  size_t n = text_.size();
  while (cursor_ < n && isBlank(text_[cursor_])) ++cursor_;
  while (cursor_ < n && !isBlank(text_[cursor_])) ++cursor_;
  while (cursor_ < n && isBlank(text_[cursor_])) ++cursor_;
}

bool InputField::HandleKey(const Key& key) {
  size_t n = text_.size();
  switch (key.code) {
    case KeyCode::kRune:
      if (key.alt && key.rune == U'a') {
        cursor_ = 0;
      } else if (key.alt && key.rune == U'e') {
        cursor_ = n;
      } else if (key.alt && key.rune == U'b') {
        moveWordLeft();
      } else if (key.alt && key.rune == U'f') {
        moveWordRight();
      } else if (IsPrintable(key.rune)) {
        text_.insert(cursor_, 1, key.rune);
        ++cursor_;
      } else {
        return false;
      }
      break;
    case KeyCode::kLeft:
      if (key.alt) {
        moveWordLeft();
      } else if (cursor_ > 0) {
        --cursor_;
      }
      break;
    case KeyCode::kRight:
      if (key.alt) {
        moveWordRight();
      } else if (cursor_ < n) {
        ++cursor_;
      }
      break;
    case KeyCode::kHome: cursor_ = 0; break;
    case KeyCode::kEnd: cursor_ = n; break;
    case KeyCode::kBackspace:
      if (cursor_ > 0) text_.erase(--cursor_, 1);
      break;
    case KeyCode::kDelete:
      if (cursor_ < n) text_.erase(cursor_, 1);
      break;
    case KeyCode::kUp:
    case KeyCode::kDown: break;
    case KeyCode::kCtrl:
      switch (key.rune) {
        case U'a': cursor_ = 0; break;
        case U'e': cursor_ = n; break;
        case U'h':
          if (cursor_ > 0) text_.erase(--cursor_, 1);
          break;
        case U'k': text_.erase(cursor_); break;
        case U'u':
          text_.clear();
          cursor_ = 0;
          break;
        case U'w': {
          size_t end = cursor_;
          moveWordLeft();
          text_.erase(cursor_, end - cursor_);
          break;
        }
        default: return false;
      }
      break;
    default: return false;
  }
  scroll();
  RequestRedraw();
  return true;
}

bool InputField::HandleMouse(const Mouse& mouse) {
  if (mouse.action != MouseAction::kPress || mouse.button != 1) return false;
  Rect area = TextArea();
  if (!area.Contains(mouse.x, mouse.y)) return false;
  int column = mouse.x - area.x;
  int used = 0;
  size_t i = offset_;
  for (; i < text_.size(); ++i) {
    int w = cellWidth(i);
    if (column < used + w) break;
    used += w;
  }
  cursor_ = i;
  scroll();
  RequestRedraw();
  return true;
}

void InputField::Draw(Canvas& canvas) {
  const Rect& r = GetRect();
  Canvas::ClipScope clip(canvas, r);
  Rect labelArea{r.x, r.y, std::min(labelWidth_, r.width), 1};
  canvas.Fill(labelArea, labelStyle_);
  canvas.Print(r.x, r.y, label_, labelStyle_, labelArea.width);

  scroll();
  Rect area = TextArea();
  // Without colours a field's background can't show where to type: the text
  // area is underlined, and the focused field's shows in reverse video.
  Style style = fieldStyle_;
  if (!canvas.HasColors()) style = Style{kDefaultColor, kDefaultColor, false, !HasFocus(), HasFocus()};
  canvas.Fill(area, style);
  int used = 0;
  for (size_t i = offset_; i < text_.size(); ++i) {
    int w = cellWidth(i);
    if (used + w > area.width) break;
    canvas.Set(area.x + used, area.y, mask_ != 0 ? mask_ : text_[i], style);
    used += w;
  }
  if (HasFocus()) canvas.ShowCursor(area.x + cells(offset_, cursor_), area.y);
}

}  // namespace tui
