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
      {11, 256, 11},
      {8, 16, 8},
      {200, 256, 200},
      {11, 8, 3},              // yellow: dark yellow
      {8, 8, 7},               // grey: light grey rather than black
      {12, 8, 4},              // blue
      {15, 8, 7},              // white
      {196, 16, 9},            // cube red: bright red
      {232, 16, 0},            // darkest grey: black
      {255, 16, 7},            // light grey 238: xterm's 229 grey
      {11, 2, kDefaultColor},  // no colours at all
      {kDefaultColor, 256, kDefaultColor},
      {300, 256, 300},  // not a palette colour: left alone
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NearestColor(c.color, c.available), c.want) << c.color << " with " << c.available << " colours";
  }
}

TEST(NearestColors, KeepsTextVisibleWhereBothColoursWouldMerge) {
  struct Case {
    int fg, bg, available;
    std::pair<int, int> want;
  };
  const std::vector<Case> cases = {
      {15, 8, 256, {15, 8}},
      {15, 8, 8, {0, 7}},  // white on grey: both light grey, so black on light grey
      {11, 8, 8, {3, 7}},  // distinct already: the nearest colours
      {15, 12, 8, {7, 4}},
      {232, 0, 16, {7, 0}},  // darkest grey on black: white on black
      {7, 7, 8, {7, 7}},     // asked for the same colour: left alone
      {kDefaultColor, 8, 8, {kDefaultColor, 7}},
      {15, 8, 2, {kDefaultColor, kDefaultColor}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NearestColors(c.fg, c.bg, c.available), c.want)
        << c.fg << " on " << c.bg << " with " << c.available << " colours";
  }
}

TEST(Brightness, OrdersLightAboveDark) {
  EXPECT_GT(Brightness(15), Brightness(12));
  EXPECT_GT(Brightness(11), Brightness(8));
  EXPECT_GT(Brightness(8), Brightness(0));
}

}  // namespace
}  // namespace tui
