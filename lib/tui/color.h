// Palette colours on terminals with any number of colours: the xterm
// 256-colour palette numbers the items use, mapped to the nearest colour the
// terminal has.
#pragma once

#include <utility>

namespace tui {

// The nearest of the first `available` palette colours to palette colour
// `color` (0-255) by distance in CIE L*a*b*; `color` itself when the terminal has it.
// kDefaultColor (and any value outside 0-255) stays as it is; with fewer than
// 8 colours every colour becomes kDefaultColor.
int NearestColor(int color, int available);

// The foreground and background for `fg` on `bg` (palette numbers or
// kDefaultColor) on a terminal with `available` colours: each the nearest
// colour it has, except that a foreground that would turn into the same
// colour as a different background becomes black or white, whichever stands
// out from that background, so text and lines never vanish.
std::pair<int, int> NearestColors(int fg, int bg, int available);

// The relative brightness of a palette colour (0-255); used to tell which of
// two colours is the lighter on terminals without colours.
int Brightness(int color);

}  // namespace tui
