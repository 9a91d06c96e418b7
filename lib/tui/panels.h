// A container of named panels, stacked in the order they were added (the last
// added in front). It draws its visible panels back to front, sizes those
// added with `resize` to its own rectangle (it has no border), gives keys to
// the front visible panel and passes its keyboard focus on to that panel.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/tui/widget.h"

namespace tui {

class Panels : public Widget {
 public:
  Panels() = default;

  // Adds `item` under `name` in front of the others; a panel of the same name
  // is replaced.
  void AddPanel(const std::string& name, std::shared_ptr<Widget> item, bool resize, bool visible);
  // Removes the panel of that name; does nothing when there is none.
  void RemovePanel(const std::string& name);

  // Shows or hides the named panel; does nothing when there is none.
  void ShowPanel(const std::string& name);
  void HidePanel(const std::string& name);

  // The front visible panel's name and item (empty and null when none is visible).
  std::string FrontPanelName() const;
  std::shared_ptr<Widget> FrontPanel() const;

  void Draw(Canvas& canvas) override;
  bool HandleKey(const Key& key) override;
  bool HandleMouse(const Mouse& mouse) override;
  void Focus() override;
  void Blur() override;

 private:
  struct Entry {
    std::string name;
    std::shared_ptr<Widget> item;
    bool resize;
    bool visible;
  };
  Entry* find(const std::string& name);
  const Entry* front() const;  // the last visible entry, or null
  // After a change: the focus (when the container has it) moves to the front panel.
  void refocus();

  std::vector<Entry> entries_;
  Widget* focused_ = nullptr;
};

}  // namespace tui
