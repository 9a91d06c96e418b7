// The base of every screen item: it draws itself into its rectangle on a
// canvas, takes keys and mouse events (saying whether it used them), gains
// and loses the keyboard focus, and can ask for the screen to be redrawn.
// Items know nothing about the terminal; the application feeds them events.
#pragma once

#include <functional>

#include "lib/keys/keys.h"
#include "lib/tui/canvas.h"

namespace tui {

// Keys are the terminal keys of the key layer, under the toolkit's names.
using keys::Key;
using keys::KeyCode;

enum class MouseAction { kPress, kRelease, kWheelUp, kWheelDown };

// One mouse event at a screen cell; `button` is 1 (left), 2 (middle) or 3
// (right) for presses and releases, 0 for the wheel.
struct Mouse {
  int x = 0;
  int y = 0;
  int button = 1;
  MouseAction action = MouseAction::kPress;

  friend bool operator==(const Mouse&, const Mouse&) = default;
};

class Widget {
 public:
  Widget() = default;
  virtual ~Widget() = default;
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  // Where the item draws. A container sets its children's rectangles (usually
  // during its own Draw); the application sets a full-screen root's.
  void SetRect(const Rect& rect) { rect_ = rect; }
  const Rect& GetRect() const { return rect_; }

  // Draws the item into its rectangle on the canvas.
  virtual void Draw(Canvas& canvas) = 0;

  // Offers a key to the item; true when it used the key.
  virtual bool HandleKey(const Key& key);

  // Offers a mouse event (in screen cells) to the item; true when it used it.
  virtual bool HandleMouse(const Mouse& mouse);

  // The item gains or loses the keyboard focus. Containers override these to
  // pass the focus on to a child; overrides call the base to keep HasFocus.
  virtual void Focus() { focused_ = true; }
  virtual void Blur() { focused_ = false; }
  bool HasFocus() const { return focused_; }

  // The item that contains this one (null for a root or a free item); a
  // container sets it on the items it adds so redraw requests travel up.
  void SetParent(Widget* parent) { parent_ = parent; }
  Widget* Parent() const { return parent_; }

  // Asks for the screen to be redrawn soon: passed up to the root, whose
  // handler (set by the application) schedules a draw. Call it on the
  // application's loop thread (Application::Post gets there from any other).
  void RequestRedraw();
  void SetRedrawHandler(std::function<void()> handler) { redraw_ = std::move(handler); }

 private:
  Rect rect_;
  bool focused_ = false;
  Widget* parent_ = nullptr;
  std::function<void()> redraw_;
};

}  // namespace tui
