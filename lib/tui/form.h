// A form: labelled input fields stacked one per row with an empty row
// between them, then a row of buttons, inside an optional border with a
// title. Tab, Enter (on a field), Backtab and Escape move the focus; Enter on
// a button presses it; other keys go to the focused field. A left click
// focuses the item under it (placing a field's cursor, pressing a button).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tui/button.h"
#include "lib/tui/field.h"
#include "lib/tui/widget.h"

namespace tui {

enum class TitleAlign { kLeft, kCenter, kRight };

// The form's colours (xterm palette numbers or kDefaultColor).
struct FormColors {
  int background = kDefaultColor;
  int border = 15;
  int title = kDefaultColor;
  int label = 11;
  int fieldText = 15;
  int fieldBackground = 12;
  int buttonText = 15;
  int buttonBackground = 12;
};

class Form : public Widget {
 public:
  Form() = default;

  // Adds a field after the fields already there; the form owns it.
  InputField& AddInputField(std::string label, int fieldWidth);
  // Adds a field that shows each character as `mask`.
  InputField& AddPasswordField(std::string label, int fieldWidth, char32_t mask = U'*');
  // Adds a button after the buttons already there; the form owns it.
  Button& AddButton(std::string label, std::function<void()> action);

  void SetBorder(bool border) { border_ = border; }
  void SetTitle(std::string title) { title_ = std::move(title); }
  void SetTitleAlign(TitleAlign align) { titleAlign_ = align; }
  void SetTitleColor(int color) { colors_.title = color; }
  void SetBackgroundColor(int color) {
    colors_.background = color;
    applyStyles();
  }

  // The fields and buttons in the order they were added.
  InputField& Field(size_t index) { return *fields_[index]; }
  Button& ButtonAt(size_t index) { return *buttons_[index]; }
  // The field with that label, or null.
  InputField* FindField(std::string_view label);

  // Items are numbered fields first, then buttons: the focus order.
  int ItemCount() const { return static_cast<int>(fields_.size() + buttons_.size()); }
  int FocusedItem() const { return focused_; }
  // Moves the focus to item `index` (ignored when out of range).
  void FocusItem(int index);

  // Where each item lies for the form's current rectangle: a field's row
  // (label and text area) or a button's cells, cut to the inside of the form.
  Rect ItemRect(int index) const;
  // The item at a screen cell, or -1.
  int ItemAt(int x, int y) const;

  void Draw(Canvas& canvas) override;
  bool HandleKey(const Key& key) override;
  bool HandleMouse(const Mouse& mouse) override;
  void Focus() override;
  void Blur() override;

 private:
  Widget& item(int index);
  Rect content() const;
  int labelWidth() const;
  void applyStyles();

  std::vector<std::unique_ptr<InputField>> fields_;
  std::vector<std::unique_ptr<Button>> buttons_;
  bool border_ = false;
  std::string title_;
  TitleAlign titleAlign_ = TitleAlign::kCenter;
  FormColors colors_;
  int focused_ = 0;
};

}  // namespace tui
