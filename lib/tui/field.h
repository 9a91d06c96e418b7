// A one-line text input with a label in front: the text, the cursor, the
// scrolling of a text wider than the field, the editing keys, an optional
// mask that shows one character per typed character (for passwords), and
// placing the cursor by mouse. On a canvas without colours the text area is
// underlined, or in reverse video while the field has the focus.
#pragma once

#include <string>
#include <string_view>

#include "lib/tui/widget.h"

namespace tui {

class InputField : public Widget {
 public:
  // A field with the given label and a text area `fieldWidth` cells wide.
  InputField(std::string label, int fieldWidth);

  const std::string& Label() const { return label_; }

  // The width of the label column (the text area starts after it); by default
  // the label's own width plus one cell.
  void SetLabelWidth(int cells) { labelWidth_ = cells; }
  int LabelWidth() const { return labelWidth_; }
  int FieldWidth() const { return fieldWidth_; }

  // Shows each character of the text as `mask` (0 shows the text itself).
  void SetMask(char32_t mask) { mask_ = mask; }

  void SetLabelStyle(const Style& style) { labelStyle_ = style; }
  void SetFieldStyle(const Style& style) { fieldStyle_ = style; }

  // The text as UTF-8.
  std::string Text() const;
  // Replaces the text (invalid UTF-8 bytes become U+FFFD) and puts the
  // cursor at its end.
  void SetText(std::string_view text);

  // The cursor, as the number of characters before it.
  size_t Cursor() const { return cursor_; }
  // The first character shown in the text area.
  size_t Offset() const { return offset_; }

  // The text area on screen: after the label column, at most FieldWidth
  // cells, cut to the field's rectangle.
  Rect TextArea() const;

  // The editing keys: printable characters (also with Alt, except Alt+a, b,
  // e, f) are inserted; Left, Right, Alt+Left/b and Alt+Right/f, Home,
  // Ctrl+A, Alt+a, End, Ctrl+E, Alt+e move; Backspace, Ctrl+H, Delete, Ctrl+K,
  // Ctrl+U and Ctrl+W delete; Up and Down do nothing. True for these, false
  // for every other key (Tab, Enter, Escape... are left to the container).
  bool HandleKey(const Key& key) override;

  // A left press inside the text area puts the cursor on the character
  // under it, or after the text when the press lies beyond it. True when the
  // press was in the text area.
  bool HandleMouse(const Mouse& mouse) override;

  void Draw(Canvas& canvas) override;

 private:
  int cells(size_t from, size_t to) const;
  // True when characters [from, to) plus `extra` cells fit in `width` cells;
  // counting stops as soon as they don't.
  bool fits(size_t from, size_t to, int extra, int width) const;
  int cellWidth(size_t index) const;
  void scroll();
  void moveWordLeft();
  void moveWordRight();

  std::string label_;
  int labelWidth_;
  int fieldWidth_;
  char32_t mask_ = 0;
  Style labelStyle_{11, kDefaultColor};
  Style fieldStyle_{15, 12};
  std::u32string text_;
  size_t cursor_ = 0;
  size_t offset_ = 0;
};

}  // namespace tui
