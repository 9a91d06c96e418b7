// Palette colours mapped to what the terminal has, and colour pairs.
#include "lib/tui/color.h"

#include <curses.h>

#include <array>

#include "lib/tui/canvas.h"

namespace tui {

namespace {

using Rgb = std::array<int, 3>;

// The xterm palette: 16 basic colours, a 6x6x6 cube, 24 greys.
Rgb paletteRgb(int index) {
  static constexpr Rgb kBasic[16] = {
      {0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
      {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
      {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
      {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
  };
  if (index < 16) return kBasic[index];
  if (index < 232) {
    static constexpr int kLevel[6] = {0, 95, 135, 175, 215, 255};
    int i = index - 16;
    return {kLevel[i / 36], kLevel[(i / 6) % 6], kLevel[i % 6]};
  }
  int grey = 8 + 10 * (index - 232);
  return {grey, grey, grey};
}

}  // namespace

int NearestColor(int color, int available) {
  if (color < 0 || color > 255) return color;
  if (available < 8) return kDefaultColor;
  if (color < available) return color;
  Rgb want = paletteRgb(color);
  int best = 0;
  long best_distance = -1;
  int limit = available < 256 ? available : 256;
  for (int i = 0; i < limit; ++i) {
    Rgb have = paletteRgb(i);
    long distance = 0;
    for (int c = 0; c < 3; ++c) distance += static_cast<long>(want[c] - have[c]) * (want[c] - have[c]);
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

int Brightness(int color) {
  if (color < 0 || color > 255) return 0;
  Rgb c = paletteRgb(color);
  return (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000;
}

int ColorPair(int fg, int bg) {
  if (!has_colors()) return 0;
  fg = NearestColor(fg, COLORS);
  bg = NearestColor(bg, COLORS);
  if (fg == kDefaultColor && bg == kDefaultColor) return 0;
  int pair = alloc_pair(fg, bg);
  if (pair < 0 && (fg == kDefaultColor || bg == kDefaultColor)) {
    // The terminal has no default colours to combine with: use white on black.
    pair = alloc_pair(fg == kDefaultColor ? NearestColor(7, COLORS) : fg,
                      bg == kDefaultColor ? 0 : bg);
  }
  return pair < 0 ? 0 : pair;
}

}  // namespace tui
