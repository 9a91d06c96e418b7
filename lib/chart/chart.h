// Small charts on one line of a terminal: a sparkline draws a series of
// values one character each, its height the value's place between the least
// and the greatest value shown, so that it follows the scale of what it
// shows (a series of 2s and 3s is not flat).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace chart {

// The characters a sparkline is drawn with.
enum class Glyphs {
  // U+2581..U+2588, eight heights: "▁▂▃▄▅▆▇█".
  kBlocks,
  // ".:-=+*#%@", nine heights, for a terminal that can't show the blocks:
  // the ramp " .:-=+*#%@" without its blank, which is a gap's.
  kAscii,
};

// kBlocks when the character type of the current locale (LC_CTYPE) is
// UTF-8, kAscii otherwise.
Glyphs GlyphsOfLocale();
// The same of the locale that the environment names (LC_ALL, LC_CTYPE,
// LANG), whatever the process's locale is now: what the user's terminal
// shows.
Glyphs GlyphsOfEnvironment();

// A sparkline as drawn.
struct Sparkline {
  std::string text;  // one character per value shown (UTF-8 for kBlocks), each one cell wide
  int cells = 0;     // the values shown
  int marked = -1;   // the cell of the marked value; -1 when it isn't among those shown
};

// The last values of `values` that fit in `width` cells, oldest on the left:
// each value the height of its place between the least and the greatest of
// the values shown (rounded to the nearest height), the least the lowest
// height and the greatest the highest. A series with only one value shown,
// or all of them equal, is a row of the lowest height: a level line at the
// bottom, which is what an idle series (no waits, say) should look like. A
// gap (nullopt, or a value that isn't finite) is a blank, never a height.
// `mark`, an index into `values`, names the value to mark (the moment on
// screen when stepping back): the caller styles the cell `marked` says. A
// caller that wants the mark always in view passes the values up to a
// little after it.
Sparkline Render(std::span<const std::optional<double>> values, int width, Glyphs glyphs,
                 std::optional<size_t> mark = std::nullopt);

}  // namespace chart
