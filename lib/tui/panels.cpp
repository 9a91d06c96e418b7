// A container of named, stacked panels.
#include "lib/tui/panels.h"

#include <algorithm>

namespace tui {

// Keeps the stack in one vector whose order is the drawing order, so the front panel is the last
// visible entry. Changes to the entries end in refocus, which moves the focus only when the front
// widget differs from focused_. That raw pointer owns nothing; the entries share ownership.
Panels::Entry* Panels::find(const std::string& name) {
  for (auto& e : entries_) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

void Panels::AddPanel(const std::string& name, std::shared_ptr<Widget> item, bool resize, bool visible) {
  // Removing first keeps names unique and puts a re-added name in front.
  RemovePanel(name);
  item->SetParent(this);
  entries_.push_back({name, std::move(item), resize, visible});
  refocus();
}

void Panels::RemovePanel(const std::string& name) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
  if (it == entries_.end()) return;
  // Must precede the erase, which may destroy the widget and leave focused_ dangling for refocus.
  if (focused_ == it->item.get()) {
    it->item->Blur();
    focused_ = nullptr;
  }
  it->item->SetParent(nullptr);
  entries_.erase(it);
  refocus();
}

void Panels::ShowPanel(const std::string& name) {
  if (Entry* e = find(name)) e->visible = true;
  refocus();
}

void Panels::HidePanel(const std::string& name) {
  if (Entry* e = find(name)) e->visible = false;
  refocus();
}

const Panels::Entry* Panels::front() const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->visible) return &*it;
  }
  return nullptr;
}

std::string Panels::FrontPanelName() const {
  const Entry* e = front();
  return e != nullptr ? e->name : "";
}

std::shared_ptr<Widget> Panels::FrontPanel() const {
  const Entry* e = front();
  return e != nullptr ? e->item : nullptr;
}

void Panels::refocus() {
  Widget* front = FrontPanel().get();
  if (!HasFocus() || front == focused_) return;
  if (focused_ != nullptr) focused_->Blur();
  focused_ = front;
  if (focused_ != nullptr) focused_->Focus();
}

void Panels::Focus() {
  // Comes first because refocus does nothing until HasFocus() is true.
  Widget::Focus();
  refocus();
}

void Panels::Blur() {
  if (focused_ != nullptr) focused_->Blur();
  // Otherwise the next Focus would find the front unchanged and skip it.
  focused_ = nullptr;
  Widget::Blur();
}

void Panels::Draw(Canvas& canvas) {
  const Rect r = GetRect();
  for (auto& e : entries_) {
    if (!e.visible) continue;
    if (e.resize) e.item->SetRect(r);
    e.item->Draw(canvas);
  }
}

bool Panels::HandleKey(const Key& key) {
  // The shared pointer keeps the widget alive if its handler removes the panel.
  auto front = FrontPanel();
  return front != nullptr && front->HandleKey(key);
}

bool Panels::HandleMouse(const Mouse& mouse) {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    // A click outside the front panel can reach one behind it.
    if (it->visible && it->item->GetRect().Contains(mouse.x, mouse.y)) {
      return it->item->HandleMouse(mouse);
    }
  }
  return false;
}

}  // namespace tui
