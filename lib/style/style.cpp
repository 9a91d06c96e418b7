// Terminal colour profiles and foreground colouring with the xterm 256-colour
// palette.
#include "lib/style/style.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace style {

namespace {

// Turns terminal settings into a colour profile, and a palette index into the escape sequence that
// profile understands. DetectStdout reads the process state and hands it to Detect, which works
// from its arguments alone. Foreground builds on ForegroundPrefix, which for 16-colour output goes
// through NearestBasic to compare PaletteRGB values in CIELAB. Calls share only constant tables.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The view points into the environment itself, so it is good only until that variable changes.
// Unset and empty look alike to callers.
std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

Profile fromTerm(std::string_view term) {
  // Tested first because "256color" also contains "color": xterm-256color would otherwise come out
  // as kAnsi16.
  if (term.find("256color") != std::string_view::npos) return Profile::kAnsi256;
  if (term.find("color") != std::string_view::npos) return Profile::kAnsi16;
  return Profile::kNone;
}

struct Lab {
  double l, a, b;
};

// Undoes the sRGB transfer curve, giving 0 to 1. Channels up to 10 (10/255 is about 0.039) take
// the straight part near black.
double linear(uint8_t channel) {
  double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double labF(double t) {
  constexpr double delta = 6.0 / 29.0;
  // The line replaces the cube root near zero, where that grows too steep. At t = 0 it gives 4/29,
  // so black gets l = 116 * 4/29 - 16 = 0.
  return t > delta * delta * delta ? std::cbrt(t) : t / (3 * delta * delta) + 4.0 / 29.0;
}

// sRGB -> linear RGB -> CIE XYZ (D65) -> CIELAB.
Lab toLab(Rgb rgb) {
  double r = linear(rgb[0]), g = linear(rgb[1]), b = linear(rgb[2]);
  double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
  double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
  // Dividing by the D65 white point brings white to about 1 on each axis, hence l near 100 with a
  // and b near 0.
  double fx = labF(x / 0.95047), fy = labF(y / 1.0), fz = labF(z / 1.08883);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

}  // namespace

Profile Detect(bool isTerminal, std::string_view colorterm, std::string_view term) {
  if (!isTerminal) return Profile::kNone;
  std::string ct = lower(colorterm);
  if (ct == "24bit" || ct == "truecolor") {
    bool screenVariant = term.starts_with("screen") && term != "screen";
    if (!screenVariant) return Profile::kTrueColor;
    return fromTerm(term);
  }
  if (ct == "yes" || ct == "true") return Profile::kAnsi256;
  return fromTerm(term);
}

bool NoColor() { return !env("NO_COLOR").empty(); }

Profile DetectStdout() {
  if (NoColor()) return Profile::kNone;
  return Detect(isatty(STDOUT_FILENO) == 1, env("COLORTERM"), env("TERM"));
}

Rgb PaletteRGB(int index) {
  static constexpr uint8_t kBasic[16][3] = {
      {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
      {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xc0, 0xc0, 0xc0},
      {0x80, 0x80, 0x80}, {0xff, 0x00, 0x00}, {0x00, 0xff, 0x00}, {0xff, 0xff, 0x00},
      {0x00, 0x00, 0xff}, {0xff, 0x00, 0xff}, {0x00, 0xff, 0xff}, {0xff, 0xff, 0xff}};
  static constexpr uint8_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  if (index < 0 || index > 255) return {0, 0, 0};
  if (index < 16) return {kBasic[index][0], kBasic[index][1], kBasic[index][2]};
  if (index < 232) {
    // The offset is a three-digit base-6 number, red first: 79 gives 63, digits 1, 4, 3, so levels
    // 95, 215, 175.
    int i = index - 16;
    return {kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]};
  }
  auto grey = static_cast<uint8_t>(8 + 10 * (index - 232));
  return {grey, grey, grey};
}

int NearestInLab(Rgb target, std::span<const Rgb> candidates) {
  Lab want = toLab(target);
  int best = -1;
  double bestDistance = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    Lab c = toLab(candidates[i]);
    double dl = c.l - want.l, da = c.a - want.a, db = c.b - want.b;
    // Left squared, since a square root would not change which candidate is nearest.
    double distance = dl * dl + da * da + db * db;
    if (best < 0 || distance < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = distance;
    }
  }
  return best;
}

int NearestBasic(int index) {
  static const std::array<Rgb, 16> kBasic = [] {
    std::array<Rgb, 16> basic{};
    for (int i = 0; i < 16; ++i) basic[static_cast<size_t>(i)] = PaletteRGB(i);
    return basic;
  }();
  return NearestInLab(PaletteRGB(index), kBasic);
}

std::string ForegroundPrefix(Profile profile, int index) {
  // Checked before the profile, because PaletteRGB would turn a bad index into black and kAnsi16
  // would then colour the text.
  if (index < 0 || index > 255) return {};
  switch (profile) {
    case Profile::kNone: return {};
    case Profile::kAnsi16: {
      int n = NearestBasic(index);
      // The bright half has its own code range: 7 gives 37, 8 gives 90, 15 gives 97.
      int code = n < 8 ? 30 + n : 90 + (n - 8);
      return "\x1b[" + std::to_string(code) + "m";
    }
    case Profile::kAnsi256:
    case Profile::kTrueColor: return "\x1b[38;5;" + std::to_string(index) + "m";
  }
  return {};
}

std::string Foreground(Profile profile, int index, std::string_view text) {
  std::string prefix = ForegroundPrefix(profile, index);
  // No reset either, so uncoloured output stays free of escape sequences.
  if (prefix.empty()) return std::string(text);
  std::string out = prefix;
  out += text;
  out += kReset;
  return out;
}

}  // namespace style
