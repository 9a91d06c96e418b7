// Sparklines: a table of series and the characters they give, in both sets
// of glyphs, and the glyphs a locale gets.
#include "lib/chart/chart.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using Series = std::vector<std::optional<double>>;
// Becomes an empty optional in a Series, which is how a case writes a reading that wasn't taken,
// as distinct from a 0.
constexpr auto kGap = std::nullopt;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row of the table below; `what` is printed when an expectation fails, since the loop gives
// every row the same source line.
struct Case {
  const char* what;
  Series values;
  int width;
  chart::Glyphs glyphs;
  std::string want;
};

TEST(Sparkline, SeriesAndTheirCharacters) {
  using chart::Glyphs;
  // A value's place times the number of steps (7 for the blocks, 8 for ASCII) is rounded to a
  // height. From -10 to 10, the values -5, 0 and 5 sit at 1.75, 3.5 and 5.25 steps, so they take
  // heights 2, 4 and 5 counted from 0: a half rounds up.
  const Case cases[] = {
      {"rising through every height", {1, 2, 3, 4, 5, 6, 7, 8}, 20, Glyphs::kBlocks, "▁▂▃▄▅▆▇█"},
      {"two values are the lowest and the highest", {2, 3, 2, 3}, 20, Glyphs::kBlocks, "▁█▁█"},
      {"flat", {5, 5, 5}, 20, Glyphs::kBlocks, "▁▁▁"},
      {"a single value", {42}, 20, Glyphs::kBlocks, "▁"},
      {"one spike", {1, 1, 1, 100, 1}, 20, Glyphs::kBlocks, "▁▁▁█▁"},
      {"gaps are blanks, not zeros", {1, kGap, 3, kGap, 2}, 20, Glyphs::kBlocks, "▁ █ ▅"},
      {"what isn't finite is a gap", {0, kNan, 7, kInf, -kInf}, 20, Glyphs::kBlocks, "▁ █  "},
      {"only gaps", {kGap, kGap}, 20, Glyphs::kBlocks, "  "},
      {"one value among gaps", {kGap, 9, kGap}, 20, Glyphs::kBlocks, " ▁ "},
      {"negative values", {-10, -5, 0, 5, 10}, 20, Glyphs::kBlocks, "▁▃▅▆█"},
      {"all negative", {-3, -1, -2}, 20, Glyphs::kBlocks, "▁█▅"},
      {"fractions", {0.25, 0.5, 0.75}, 20, Glyphs::kBlocks, "▁▅█"},
      {"the most distant finite values", {-1.7e308, 1.7e308}, 20, Glyphs::kBlocks, "▁█"},
      // The scale is that of the values shown: the 100 cut off doesn't flatten the rest.
      {"the last values that fit", {100, 1, 2, 3}, 3, Glyphs::kBlocks, "▁▅█"},
      {"no width", {1, 2}, 0, Glyphs::kBlocks, ""},
      {"no values", {}, 10, Glyphs::kBlocks, ""},
      {"ascii rising", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 20, Glyphs::kAscii, ".:-=+*#%@"},
      {"ascii two values", {2, 3, 3}, 20, Glyphs::kAscii, ".@@"},
      {"ascii flat is dots", {0, 0}, 20, Glyphs::kAscii, ".."},
      {"ascii gaps are blanks", {0, kGap, 8, 4}, 20, Glyphs::kAscii, ". @+"},
      {"ascii spike, fitted", {50, 0, 0, 10, 0}, 4, Glyphs::kAscii, "..@."},
  };
  for (const Case& c : cases) {
    const chart::Sparkline line = chart::Render(c.values, c.width, c.glyphs);
    EXPECT_EQ(line.text, c.want) << c.what;
    // The width is raised to 0 before the cast, because a negative int would turn into a huge
    // size_t. Four values in a width of 3 give 3 cells; gaps count as cells like any other value.
    const size_t shown = std::min(c.values.size(), static_cast<size_t>(std::max(c.width, 0)));
    EXPECT_EQ(line.cells, static_cast<int>(shown)) << c.what;
    // No mark is passed in this table, so every row must report -1.
    EXPECT_EQ(line.marked, -1) << c.what;
  }
}

TEST(Sparkline, TheMarkedValueIsACellOfThoseShown) {
  const Series values = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(chart::Render(values, 10, chart::Glyphs::kBlocks, 0).marked, 0);
  EXPECT_EQ(chart::Render(values, 10, chart::Glyphs::kBlocks, 5).marked, 5);
  // Four fit: values 2 to 5 are shown, so value 3 is the second cell.
  EXPECT_EQ(chart::Render(values, 4, chart::Glyphs::kBlocks, 3).marked, 1);
  // With four cells the first value shown is index 2, so index 1 has scrolled off; index 6 below
  // is past the end of the six values. Both give -1 rather than a clamped cell.
  EXPECT_EQ(chart::Render(values, 4, chart::Glyphs::kBlocks, 1).marked, -1);
  EXPECT_EQ(chart::Render(values, 4, chart::Glyphs::kBlocks, 6).marked, -1);
  // A gap can be marked too: the moment the monitor didn't read.
  const Series gapped = {1, kGap, 2};
  EXPECT_EQ(chart::Render(gapped, 3, chart::Glyphs::kAscii, 1).marked, 1);
}

TEST(Sparkline, TheLocaleChoosesTheGlyphs) {
  const char* before = std::setlocale(LC_CTYPE, nullptr);
  // Copied at once, because a later setlocale may overwrite the string that this pointer refers
  // to.
  const std::string saved = before != nullptr ? before : "C";
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  EXPECT_EQ(chart::GlyphsOfLocale(), chart::Glyphs::kAscii);
  // Needs a system that has the C.UTF-8 locale; the assertion stops the test here if it can't be
  // set, as the next expectation would then say nothing about UTF-8.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  EXPECT_EQ(chart::GlyphsOfLocale(), chart::Glyphs::kBlocks);
  std::setlocale(LC_CTYPE, saved.c_str());
}

// The process's locale and the environment are set to opposite answers, once each way, so a result
// taken from the wrong one fails.
TEST(Sparkline, TheEnvironmentsLocaleChoosesTheGlyphsWhateverTheProcesssIs) {
  const char* before = std::getenv("LC_ALL");
  // Copied before setenv, which may invalidate what getenv returned.
  const std::string saved = before != nullptr ? before : "";
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string process = current != nullptr ? current : "C";
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  // LC_ALL overrides LC_CTYPE and LANG, so those two can stay as the test run has them.
  setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(chart::GlyphsOfEnvironment(), chart::Glyphs::kBlocks);
  setenv("LC_ALL", "C", 1);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  EXPECT_EQ(chart::GlyphsOfEnvironment(), chart::Glyphs::kAscii);
  std::setlocale(LC_CTYPE, process.c_str());
  // An unset variable and an empty one are told apart by `before`, not by `saved`, which is empty
  // for both.
  if (before != nullptr) {
    setenv("LC_ALL", saved.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

}  // namespace
