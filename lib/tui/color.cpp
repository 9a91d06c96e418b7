// Palette colours mapped to what the terminal has, and colour pairs.
#include "lib/tui/color.h"

#include <curses.h>

#include <array>
#include <cmath>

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

// CIE L*a*b* of an sRGB colour (D65 white): distances in it follow what the
// eye sees, so grey maps to grey rather than to a dark yellow.
std::array<double, 3> lab(const Rgb& c) {
  auto linear = [](int v) {
    double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  double r = linear(c[0]), g = linear(c[1]), b = linear(c[2]);
  double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

}  // namespace

int NearestColor(int color, int available) {
  if (color < 0 || color > 255) return color;
  if (available < 8) return kDefaultColor;
  if (color < available) return color;
  std::array<double, 3> want = lab(paletteRgb(color));
  int best = 0;
  double best_distance = -1;
  int limit = available < 256 ? available : 256;
  for (int i = 0; i < limit; ++i) {
    std::array<double, 3> have = lab(paletteRgb(i));
    double distance = 0;
    for (int c = 0; c < 3; ++c) distance += (want[c] - have[c]) * (want[c] - have[c]);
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
