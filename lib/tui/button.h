// A push button: its label centred in a block two cells wider than the label
// on either side, one look when focused and another when not, and an action
// run when it is pressed (Enter, or a left click).
#pragma once

#include <functional>
#include <string>

#include "lib/tui/widget.h"

namespace tui {

class Button : public Widget {
 public:
  Button(std::string label, std::function<void()> action);

  const std::string& Label() const { return label_; }
  // The cells the button takes: the label's width plus four.
  int Width() const;

  void SetStyles(const Style& normal, const Style& focused) {
    style_ = normal;
    focusedStyle_ = focused;
  }

  // Runs the action.
  void Press();

  // Enter presses the button; true for Enter only.
  bool HandleKey(const Key& key) override;
  // A left press on the button presses it.
  bool HandleMouse(const Mouse& mouse) override;

  void Draw(Canvas& canvas) override;

 private:
  std::string label_;
  std::function<void()> action_;
  Style style_{15, 12};
  Style focusedStyle_{12, 15};
};

}  // namespace tui
