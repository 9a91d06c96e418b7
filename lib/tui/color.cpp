// Palette colours mapped to what the terminal has.
#include "lib/tui/color.h"

#include <array>
#include <cstdint>
#include <span>

#include "lib/style/style.h"
#include "lib/tui/canvas.h"

namespace tui {

namespace {

// The xterm palette as terminals show it: xterm's 16 basic colours, the
// 6x6x6 cube and the 24 greys.
const std::array<style::Rgb, 256>& palette() {
  static const std::array<style::Rgb, 256> kPalette = [] {
    std::array<style::Rgb, 256> p{};
    static constexpr style::Rgb kBasic[16] = {
        {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},   {0, 0, 238}, {205, 0, 205},
        {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
        {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
    };
    for (int i = 0; i < 256; ++i) p[static_cast<size_t>(i)] = i < 16 ? kBasic[i] : style::PaletteRGB(i);
    return p;
  }();
  return kPalette;
}

}  // namespace

int NearestColor(int color, int available) {
  if (color < 0 || color > 255) return color;
  if (available < 8) return kDefaultColor;
  if (color < available) return color;
  // Distances in CIE L*a*b* follow what the eye sees, so grey maps to grey
  // rather than to a dark yellow. Drawing asks for the same few colours again
  // and again, so the answers for the current number of colours are kept.
  static int cachedFor = -1;
  static std::array<int16_t, 256> cache;
  if (cachedFor != available) {
    cache.fill(-1);
    cachedFor = available;
  }
  int16_t& known = cache[static_cast<size_t>(color)];
  if (known < 0) {
    size_t limit = available < 256 ? static_cast<size_t>(available) : 256;
    known = static_cast<int16_t>(
        style::NearestInLab(palette()[static_cast<size_t>(color)], std::span(palette()).first(limit)));
  }
  return known;
}

std::pair<int, int> NearestColors(int fg, int bg, int available) {
  int nearFg = NearestColor(fg, available);
  int nearBg = NearestColor(bg, available);
  if (nearFg == nearBg && nearFg != kDefaultColor && fg != bg) {
    nearFg = Brightness(nearBg) > 127 ? 0 : 7;
  }
  return {nearFg, nearBg};
}

int Brightness(int color) {
  if (color < 0 || color > 255) return 0;
  const style::Rgb& c = palette()[static_cast<size_t>(color)];
  return (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000;
}

}  // namespace tui
