// The panel container: sizing, stacking, keys and focus.
#include "lib/tui/panels.h"

#include <gtest/gtest.h>

namespace tui {
namespace {

// An item that fills its rectangle with one letter and records its keys.
class Letter : public Widget {
 public:
  explicit Letter(char32_t c) : c_(c) {}
  void Draw(Canvas& canvas) override { canvas.Fill(GetRect(), Style{}, c_); }
  bool HandleKey(const Key& key) override {
    keys.push_back(key);
    return true;
  }
  std::vector<Key> keys;

 private:
  char32_t c_;
};

TEST(Panels, SizesResizablePanelsToItselfAndDrawsVisibleOnesBackToFront) {
  Panels p;
  auto a = std::make_shared<Letter>(U'a');
  auto b = std::make_shared<Letter>(U'b');
  auto hidden = std::make_shared<Letter>(U'h');
  b->SetRect({1, 1, 2, 1});
  p.AddPanel("a", a, true, true);
  p.AddPanel("b", b, false, true);
  p.AddPanel("hidden", hidden, true, false);
  p.SetRect({0, 0, 4, 3});
  MemoryCanvas c(5, 3);
  p.Draw(c);
  EXPECT_EQ(c.Row(0), "aaaa ");
  EXPECT_EQ(c.Row(1), "abba ");
  EXPECT_EQ(c.Row(2), "aaaa ");
  EXPECT_EQ(a->GetRect(), (Rect{0, 0, 4, 3}));
  EXPECT_EQ(p.FrontPanelName(), "b");
}

TEST(Panels, FrontVisiblePanelGetsTheKeysAndTheFocus) {
  Panels p;
  auto a = std::make_shared<Letter>(U'a');
  auto b = std::make_shared<Letter>(U'b');
  p.AddPanel("a", a, true, true);
  p.Focus();
  EXPECT_TRUE(a->HasFocus());
  p.AddPanel("b", b, true, true);
  EXPECT_FALSE(a->HasFocus());
  EXPECT_TRUE(b->HasFocus());
  EXPECT_TRUE(p.HandleKey(Key::Rune('x')));
  EXPECT_EQ(b->keys.size(), 1u);
  p.RemovePanel("b");
  EXPECT_TRUE(a->HasFocus());
  p.HandleKey(Key::Rune('y'));
  EXPECT_EQ(a->keys.size(), 1u);
  // A panel added under a name already present replaces it.
  auto a2 = std::make_shared<Letter>(U'c');
  p.AddPanel("a", a2, true, true);
  EXPECT_FALSE(a->HasFocus());
  EXPECT_TRUE(a2->HasFocus());
  p.RemovePanel("a");
  p.RemovePanel("b");  // gone already: nothing happens
  EXPECT_EQ(p.FrontPanel(), nullptr);
  EXPECT_FALSE(p.HandleKey(Key::Rune('z')));
}

}  // namespace
}  // namespace tui
