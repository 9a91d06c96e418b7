// Sparklines.
#include "lib/chart/chart.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <algorithm>
#include <cmath>

namespace chart {

namespace {

// The heights, lowest first: the blocks as UTF-8 (three bytes each), and
// the ASCII ramp.
constexpr const char* kBlockHeights[] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                         "\u2585", "\u2586", "\u2587", "\u2588"};
constexpr char kAsciiHeights[] = ".:-=+*#%@";

bool shown(const std::optional<double>& v) { return v.has_value() && std::isfinite(*v); }

}  // namespace

namespace {

Glyphs ofCodeset(const char* codeset) {
  if (codeset == nullptr) return Glyphs::kAscii;
  return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0 ? Glyphs::kBlocks : Glyphs::kAscii;
}

}  // namespace

Glyphs GlyphsOfLocale() { return ofCodeset(nl_langinfo(CODESET)); }

Glyphs GlyphsOfEnvironment() {
  // A locale object of its own: the process's locale is left as it is.
  locale_t named = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (named == static_cast<locale_t>(0)) return Glyphs::kAscii;
  const Glyphs glyphs = ofCodeset(nl_langinfo_l(CODESET, named));
  freelocale(named);
  return glyphs;
}

Sparkline Render(std::span<const std::optional<double>> values, int width, Glyphs glyphs, std::optional<size_t> mark) {
  Sparkline line;
  if (width <= 0 || values.empty()) return line;
  const size_t fit = static_cast<size_t>(width);
  const size_t first = values.size() > fit ? values.size() - fit : 0;
  const auto view = values.subspan(first);
  line.cells = static_cast<int>(view.size());
  if (mark && *mark >= first && *mark < values.size()) line.marked = static_cast<int>(*mark - first);

  double least = 0;
  double greatest = 0;
  bool any = false;
  for (const auto& v : view) {
    if (!shown(v)) continue;
    least = any ? std::min(least, *v) : *v;
    greatest = any ? std::max(greatest, *v) : *v;
    any = true;
  }
  const int heights = glyphs == Glyphs::kBlocks ? 8 : static_cast<int>(sizeof kAsciiHeights - 1);
  // Halves, so that the span of the most distant finite values doesn't
  // overflow to infinity.
  const double span = greatest / 2 - least / 2;
  line.text.reserve(view.size() * (glyphs == Glyphs::kBlocks ? 3 : 1));
  for (const auto& v : view) {
    if (!shown(v)) {
      line.text += ' ';
      continue;
    }
    int height = 0;
    if (span > 0) {
      const double place = (*v / 2 - least / 2) / span;
      height = std::clamp(static_cast<int>(std::lround(place * (heights - 1))), 0, heights - 1);
    }
    if (glyphs == Glyphs::kBlocks) {
      line.text += kBlockHeights[height];
    } else {
      line.text += kAsciiHeights[height];
    }
  }
  return line;
}

}  // namespace chart
