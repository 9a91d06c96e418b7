// The push button.
#include "lib/tui/button.h"

#include "lib/utf8/utf8.h"

namespace tui {

// Enter and a left press inside the rectangle both end in Press, and each handler returns true
// exactly when it called it. Draw clips to the same rectangle that the mouse test uses.
Button::Button(std::string label, std::function<void()> action)
    : label_(std::move(label)), action_(std::move(action)) {}

int Button::Width() const { return utf8::Width(label_) + 4; }

void Button::Press() {
  // Calling an empty std::function would throw, so a button without an action does nothing.
  if (action_) action_();
}

bool Button::HandleKey(const Key& key) {
  if (!key.Is(KeyCode::kEnter)) return false;
  Press();
  return true;
}

bool Button::HandleMouse(const Mouse& mouse) {
  if (mouse.action != MouseAction::kPress || mouse.button != 1) return false;
  if (!GetRect().Contains(mouse.x, mouse.y)) return false;
  Press();
  return true;
}

void Button::Draw(Canvas& canvas) {
  const Rect& r = GetRect();
  const Style& style = HasFocus() ? focusedStyle_ : style_;
  Canvas::ClipScope clip(canvas, r);
  canvas.Fill(r, style);
  int label = utf8::Width(label_);
  int x = r.x + (r.width - label) / 2;
  // A label wider than the rectangle starts at its left edge: width 6 and label 10 give r.x - 2,
  // raised to r.x.
  canvas.Print(x < r.x ? r.x : x, r.y, label_, style, r.width);
}

}  // namespace tui
