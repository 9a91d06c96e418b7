// Tests of colour profile detection, the palette and foreground wrapping.
#include "lib/style/style.h"

#include <gtest/gtest.h>

namespace style {
namespace {

// Checks profile detection, palette values, the nearest basic colour and the final escape
// sequences, mostly through tables of cases. The loops use EXPECT rather than ASSERT, so one run
// reports every row that fails, and each message names its input. The profile names produced here
// serve those messages and the detection comparison. The 16-colour rows of the last test rest on
// the same nearest-colour results that the table of 256 entries pins down.
const char* name(Profile p) {
  switch (p) {
    case Profile::kNone: return "none";
    case Profile::kAnsi16: return "16";
    case Profile::kAnsi256: return "256";
    case Profile::kTrueColor: return "truecolor";
  }
  // Reached only by a value outside the enumerators. Without a default case, compilers can warn
  // when a new profile is not handled above.
  return "?";
}

// Calls Detect rather than DetectStdout, so the outcome does not depend on the terminal or
// environment the tests run in. The first row pairs the strongest colour settings with no
// terminal, to show that the terminal check comes first.
TEST(StyleDetect, FollowsTerminalThenColortermThenTerm) {
  struct Case {
    bool tty;
    const char* colorterm;
    const char* term;
    Profile want;
  } cases[] = {
      {false, "truecolor", "xterm-256color", Profile::kNone},
      {true, "truecolor", "xterm", Profile::kTrueColor},
      {true, "24BIT", "dumb", Profile::kTrueColor},
      {true, "TrueColor", "", Profile::kTrueColor},
      {true, "truecolor", "screen", Profile::kTrueColor},
      // A screen variant ignores COLORTERM's true colour and goes by TERM.
      {true, "truecolor", "screen-256color", Profile::kAnsi256},
      {true, "truecolor", "screen.xterm-color", Profile::kAnsi16},
      {true, "24bit", "screen-bce", Profile::kNone},
      {true, "yes", "xterm", Profile::kAnsi256},
      {true, "TRUE", "dumb", Profile::kAnsi256},
      {true, "yes", "screen-bce", Profile::kAnsi256},
      {true, "", "xterm-256color", Profile::kAnsi256},
      {true, "", "xterm-color", Profile::kAnsi16},
      {true, "1", "rxvt-unicode-color", Profile::kAnsi16},
      {true, "", "xterm", Profile::kNone},
      {true, "", "", Profile::kNone},
  };
  for (const auto& c : cases) {
    // One side is made a std::string so that the names are compared as text; two const char
    // pointers would be compared by address.
    EXPECT_EQ(name(Detect(c.tty, c.colorterm, c.term)), std::string(name(c.want)))
        << "tty=" << c.tty << " COLORTERM=\"" << c.colorterm << "\" TERM=\"" << c.term << "\"";
  }
}

// The rows sit on both sides of each change of rule: 15 and 16, 231 and 232, and the two ends.
// Entry 212 is cube offset 196, digits 5, 2, 4, so levels 255, 135, 215; grey 236 is 8 + 10 * 4 =
// 48, or 0x30.
TEST(StylePalette, CubeAndGreysFollowTheXtermLevels) {
  struct Case {
    int index;
    std::array<uint8_t, 3> rgb;
  } cases[] = {
      {0, {0, 0, 0}},   {7, {0xc0, 0xc0, 0xc0}},   {8, {0x80, 0x80, 0x80}},   {15, {255, 255, 255}},
      {16, {0, 0, 0}},  {79, {0x5f, 0xd7, 0xaf}},  {212, {0xff, 0x87, 0xd7}}, {231, {255, 255, 255}},
      {232, {8, 8, 8}}, {236, {0x30, 0x30, 0x30}}, {241, {0x62, 0x62, 0x62}}, {255, {238, 238, 238}},
  };
  for (const auto& c : cases) EXPECT_EQ(PaletteRGB(c.index), c.rgb) << "entry " << c.index;
}

// The nearest basic colour of every palette entry, computed independently in
// double precision (sRGB -> linear -> XYZ D65 -> CIELAB, squared Euclidean
// distance, first minimum kept).
constexpr int kNearest[256] = {
    0,  1, 2,  3,  4,  5,  6,  7,  8, 9,  10, 11, 12, 13, 14, 15, 0,  4,  4,  4,  12, 12, 2,  6,  6,  4,  4,  4,  2,
    6,  6, 6,  8,  4,  2,  2,  6,  6, 6,  6,  10, 2,  2,  14, 14, 14, 10, 10, 10, 14, 14, 14, 1,  5,  5,  4,  12, 12,
    3,  8, 8,  5,  4,  4,  3,  6,  8, 8,  8,  4,  2,  2,  6,  6,  6,  7,  10, 2,  2,  14, 14, 14, 10, 10, 10, 14, 14,
    14, 1, 5,  5,  5,  12, 12, 3,  8, 8,  5,  5,  4,  3,  8,  8,  8,  8,  5,  3,  3,  7,  7,  7,  7,  10, 2,  2,  14,
    7,  7, 10, 10, 2,  14, 14, 14, 1, 5,  5,  5,  13, 13, 1,  8,  8,  5,  5,  13, 3,  8,  8,  8,  5,  5,  3,  3,  7,
    7,  7, 7,  11, 3,  3,  7,  7,  7, 11, 11, 2,  14, 14, 14, 9,  1,  5,  5,  13, 13, 9,  1,  5,  5,  5,  13, 3,  1,
    8,  7, 5,  5,  3,  3,  7,  7,  7, 7,  11, 3,  3,  7,  7,  7,  11, 11, 11, 15, 15, 15, 9,  9,  5,  13, 13, 13, 9,
    1,  1, 5,  5,  13, 9,  1,  1,  7, 5,  5,  3,  3,  7,  7,  7,  7,  11, 3,  3,  7,  15, 15, 11, 11, 11, 15, 15, 15,
    0,  0, 0,  0,  0,  0,  8,  8,  8, 8,  8,  8,  8,  8,  8,  8,  7,  7,  7,  7,  7,  7,  15, 15,
};

TEST(StyleNearestBasic, MatchesAnIndependentCieLabComputation) {
  // Comparing indices rather than distances tolerates small rounding differences, as long as they
  // don't change which colour is nearest. A change to the palette, the conversion or the tie rule
  // can show up here.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(NearestBasic(i), kNearest[i]) << "palette entry " << i;
}

// The kAnsi16 codes follow from kNearest: entry 236 maps to 0 and so to 30, while 79 maps to 14
// and so to 90 + 6 = 96. The last two rows step just past each end of the palette under profiles
// that do colour, so plain text there comes from the index check alone.
TEST(StyleForeground, WrapsEachProfileInItsOwnForm) {
  struct Case {
    Profile profile;
    int index;
    const char* want;
  } cases[] = {
      {Profile::kNone, 241, "text"},
      {Profile::kAnsi16, 241, "\x1b[90mtext\x1b[0m"},
      {Profile::kAnsi16, 236, "\x1b[30mtext\x1b[0m"},
      {Profile::kAnsi16, 79, "\x1b[96mtext\x1b[0m"},
      {Profile::kAnsi16, 212, "\x1b[35mtext\x1b[0m"},
      {Profile::kAnsi16, 196, "\x1b[91mtext\x1b[0m"},
      {Profile::kAnsi256, 241, "\x1b[38;5;241mtext\x1b[0m"},
      {Profile::kTrueColor, 79, "\x1b[38;5;79mtext\x1b[0m"},
      {Profile::kAnsi256, 256, "text"},
      {Profile::kAnsi16, -1, "text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Foreground(c.profile, c.index, "text"), c.want) << "profile " << name(c.profile) << ", entry " << c.index;
  }
}

}  // namespace
}  // namespace style
