// The base screen item's defaults and redraw requests.
#include "lib/tui/widget.h"

namespace tui {

bool Widget::HandleKey(const Key&) { return false; }

bool Widget::HandleMouse(const Mouse&) { return false; }

void Widget::RequestRedraw() {
  Widget* w = this;
  while (w->parent_ != nullptr) w = w->parent_;
  if (w->redraw_) w->redraw_();
}

}  // namespace tui
