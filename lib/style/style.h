// Terminal colour profiles and foreground colouring with the xterm 256-colour
// palette: which kind of colour a terminal takes, and text wrapped in a colour
// in the form that kind understands.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace style {

// An sRGB colour.
using Rgb = std::array<uint8_t, 3>;

// How much colour the output takes, from none to 24-bit.
enum class Profile {
  kNone,       // no colour: text is left unchanged
  kAnsi16,     // the 16 basic colours (SGR 30-37 and 90-97)
  kAnsi256,    // the xterm 256-colour palette (SGR 38;5;N)
  kTrueColor,  // 24-bit colour; palette colours are still written as 38;5;N
};

// The profile for an output, decided in this order: not a terminal gives
// kNone; COLORTERM (compared in lower case) "24bit" or "truecolor" gives
// kTrueColor, unless TERM begins with "screen" and is not exactly "screen",
// in which case the TERM rule decides; COLORTERM "yes" or "true" gives
// kAnsi256; then TERM containing "256color" gives kAnsi256, containing
// "color" gives kAnsi16, and anything else kNone. Never fails.
Profile Detect(bool isTerminal, std::string_view colorterm, std::string_view term);

// True when the environment variable NO_COLOR is set and not empty: the
// user asks for no colour at all (the no-color.org convention).
bool NoColor();

// kNone when NoColor(), else Detect for standard output and the process's
// COLORTERM and TERM (unset variables count as empty).
Profile DetectStdout();

// The sRGB value of xterm palette entry `index` (0-255): the 16 basic
// colours, the 6x6x6 cube with levels 0, 95, 135, 175, 215, 255, and the 24
// greys 8 + 10k. Entries outside 0-255 give black.
Rgb PaletteRGB(int index);

// The index in `candidates` of the colour nearest to `target` by Euclidean
// distance in CIELAB (sRGB, D65 white); the lowest index wins a tie. -1 when
// there are no candidates.
int NearestInLab(Rgb target, std::span<const Rgb> candidates);

// The index (0-15) of the basic colour nearest to palette entry `index`
// (NearestInLab over the first 16 entries of PaletteRGB).
int NearestBasic(int index);

// `text` wrapped in the foreground colour of palette entry `index` for
// `profile`: unchanged for kNone or an index outside 0-255; ESC[Cm text ESC[0m
// with C the SGR code of NearestBasic for kAnsi16; ESC[38;5;Nm text ESC[0m
// for kAnsi256 and kTrueColor.
std::string Foreground(Profile profile, int index, std::string_view text);

// The SGR sequence that Foreground puts before the text (empty when it leaves
// the text unchanged); lets a caller compute it once and reuse it.
std::string ForegroundPrefix(Profile profile, int index);

// The sequence Foreground puts after the text: ESC[0m.
inline constexpr std::string_view kReset = "\x1b[0m";

}  // namespace style
