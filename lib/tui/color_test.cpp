// Palette colours on terminals with fewer colours.
#include "lib/tui/color.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/tui/canvas.h"

namespace tui {
namespace {

TEST(NearestColor, PicksTheClosestColourTheTerminalHas) {
  struct Case {
    int color, available, want;
  };
  const std::vector<Case> cases = {
      {11, 256, 11},  {8, 16, 8},  {200, 256, 200},
      {11, 8, 3},   // yellow: dark yellow
      {8, 8, 7},    // grey: light grey rather than black
      {12, 8, 4},   // blue
      {15, 8, 7},   // white
      {196, 16, 9},  // cube red: bright red
      {232, 16, 0},  // darkest grey: black
      {255, 16, 7},  // light grey 238: xterm's 229 grey
      {11, 2, kDefaultColor},  // no colours at all
      {kDefaultColor, 256, kDefaultColor},
      {300, 256, 300},  // not a palette colour: left alone
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NearestColor(c.color, c.available), c.want) << c.color << " with " << c.available << " colours";
  }
}

TEST(Brightness, OrdersLightAboveDark) {
  EXPECT_GT(Brightness(15), Brightness(12));
  EXPECT_GT(Brightness(11), Brightness(8));
  EXPECT_GT(Brightness(8), Brightness(0));
}

}  // namespace
}  // namespace tui
