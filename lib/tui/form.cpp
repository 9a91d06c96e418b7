// The form: layout, focus movement, keys, clicks and drawing.
#include "lib/tui/form.h"

#include <algorithm>

#include "lib/utf8/utf8.h"

namespace tui {

// Items live behind unique_ptr, so the returned reference stays valid when the vector grows.
// Styles are applied again to all items because a longer label widens the column of every field.
InputField& Form::AddInputField(std::string label, int fieldWidth) {
  fields_.push_back(std::make_unique<InputField>(std::move(label), fieldWidth));
  fields_.back()->SetParent(this);
  applyStyles();
  return *fields_.back();
}

InputField& Form::AddPasswordField(std::string label, int fieldWidth, char32_t mask) {
  InputField& field = AddInputField(std::move(label), fieldWidth);
  field.SetMask(mask);
  return field;
}

Button& Form::AddButton(std::string label, std::function<void()> action) {
  buttons_.push_back(std::make_unique<Button>(std::move(label), std::move(action)));
  buttons_.back()->SetParent(this);
  applyStyles();
  return *buttons_.back();
}

InputField* Form::FindField(std::string_view label) {
  for (auto& f : fields_) {
    if (f->Label() == label) return f.get();
  }
  return nullptr;
}

// One index covers both lists, fields first: with 3 fields, index 4 is buttons_[1]. The index
// isn't checked here, so callers must pass one below ItemCount().
Widget& Form::item(int index) {
  size_t i = static_cast<size_t>(index);
  if (i < fields_.size()) return *fields_[i];
  return *buttons_[i - fields_.size()];
}

// The old item is blurred before focused_ changes, while the index still names it. Without the
// focus the form only remembers the choice, and Focus() passes it on later. An index out of range
// is ignored.
void Form::FocusItem(int index) {
  if (index < 0 || index >= ItemCount()) return;
  if (HasFocus() && focused_ < ItemCount()) item(focused_).Blur();
  focused_ = index;
  if (HasFocus()) item(focused_).Focus();
  RequestRedraw();
}

void Form::Focus() {
  Widget::Focus();
  if (focused_ < ItemCount()) item(focused_).Focus();
}

void Form::Blur() {
  if (focused_ < ItemCount()) item(focused_).Blur();
  Widget::Blur();
}

int Form::labelWidth() const {
  int widest = 0;
  for (const auto& f : fields_) widest = std::max(widest, utf8::Width(f->Label()));
  return widest + 1;
}

// One cell goes to the border, if there is one, and one to padding.
Rect Form::content() const {
  Rect r = GetRect();
  if (border_) r = r.Inset(1);
  return r.Inset(1);
}

// The colours of the form given to its items, and the label column made as
// wide as the widest label; done whenever an item or a colour changes.
void Form::applyStyles() {
  int labels = labelWidth();
  Style label{colors_.label, colors_.background};
  Style text{colors_.fieldText, colors_.fieldBackground};
  for (auto& f : fields_) {
    f->SetLabelWidth(labels);
    f->SetLabelStyle(label);
    f->SetFieldStyle(text);
  }
  Style button{colors_.buttonText, colors_.buttonBackground};
  Style focused{colors_.buttonBackground, colors_.buttonText};
  for (auto& b : buttons_) b->SetStyles(button, focused);
}

// Fields take every second row and the buttons share the row after them, one cell apart: with 2
// fields the rows are 0, 2 and 4. Cutting to the content area leaves an item outside it empty, so
// it is neither drawn nor clickable.
Rect Form::ItemRect(int index) const {
  if (index < 0 || index >= ItemCount()) return {};
  Rect inside = content();
  size_t i = static_cast<size_t>(index);
  Rect r;
  if (i < fields_.size()) {
    int y = inside.y + 2 * index;
    r = Rect{inside.x, y, fields_[i]->LabelWidth() + fields_[i]->FieldWidth(), 1};
  } else {
    int y = inside.y + 2 * static_cast<int>(fields_.size());
    int x = inside.x;
    for (size_t b = 0; b < i - fields_.size(); ++b) x += buttons_[b]->Width() + 1;
    r = Rect{x, y, buttons_[i - fields_.size()]->Width(), 1};
  }
  return r.Intersect(inside);
}

int Form::ItemAt(int x, int y) const {
  for (int i = 0; i < ItemCount(); ++i) {
    if (ItemRect(i).Contains(x, y)) return i;
  }
  return -1;
}

void Form::Draw(Canvas& canvas) {
  const Rect& r = GetRect();
  Canvas::ClipScope clip(canvas, r);
  Style background{colors_.border, colors_.background};
  canvas.Fill(r, background);
  if (border_) {
    canvas.Box(r, HasFocus() ? BorderLine::kDouble : BorderLine::kSingle, background);
    int room = r.width - 2;
    // Capping the width at the room keeps the offsets below from going negative. A title 7 wide in
    // a room of 18 is centred 5 cells in.
    int width = std::min(utf8::Width(title_), room);
    int x = r.x + 1;
    if (titleAlign_ == TitleAlign::kCenter) x += (room - width) / 2;
    if (titleAlign_ == TitleAlign::kRight) x += room - width;
    canvas.Print(x, r.y, title_, Style{colors_.title, colors_.background}, room);
  }
  Canvas::ClipScope inside(canvas, content());
  for (int i = 0; i < ItemCount(); ++i) {
    Widget& w = item(i);
    // Items get their place on every draw, so they follow the form when its rectangle changes.
    w.SetRect(ItemRect(i));
    if (!w.GetRect().Empty()) w.Draw(canvas);
  }
}

bool Form::HandleKey(const Key& key) {
  int count = ItemCount();
  // An empty form has no item to pass keys to, and the remainders below would divide by zero.
  if (count == 0) return false;
  bool onButton = static_cast<size_t>(focused_) >= fields_.size();
  switch (key.code) {
    case KeyCode::kTab: FocusItem((focused_ + 1) % count); return true;
    // Adding count - 1 steps back without a negative remainder: from item 0 of 4, 3 % 4 gives 3,
    // the last.
    case KeyCode::kBacktab: FocusItem((focused_ + count - 1) % count); return true;
    case KeyCode::kEscape: FocusItem(0); return true;
    case KeyCode::kEnter:
      if (onButton) {
        buttons_[static_cast<size_t>(focused_) - fields_.size()]->Press();
      } else {
        FocusItem((focused_ + 1) % count);
      }
      return true;
    default: return item(focused_).HandleKey(key);
  }
}

bool Form::HandleMouse(const Mouse& mouse) {
  if (mouse.action != MouseAction::kPress || mouse.button != 1) return false;
  int index = ItemAt(mouse.x, mouse.y);
  if (index < 0) return false;
  FocusItem(index);
  Widget& w = item(index);
  // The item tests the press against its own rectangle, which may be out of date if the form
  // hasn't been drawn since a change. The item's answer is dropped: a press on a field's label
  // still moves the focus there, so it counts as handled.
  w.SetRect(ItemRect(index));
  w.HandleMouse(mouse);
  return true;
}

}  // namespace tui
